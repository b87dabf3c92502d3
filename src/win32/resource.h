#pragma once

// Resource and control ids of the Windows front end.
#define IDI_PELMARO 1
#define IDD_OPTIONS 100
#define IDD_ABOUT 101
#define IDD_HELP 102
#define IDC_FRM_LANGUAGE 1001
#define IDC_OPT_GERMAN 1002
#define IDC_OPT_ENGLISH 1003
#define IDC_FRM_OPTIONS 1004
#define IDC_CHK_DEFAULTWAV 1005
#define IDC_FRAME1 1010
#define IDC_LABEL4 1011
#define IDC_LABEL5 1012
#define IDC_LABEL1 1013
#define IDC_LBL_VERSION 1014
#define IDC_PIC_ICON 1015
