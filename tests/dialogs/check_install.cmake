# Installs the build into PREFIX and checks that the desktop finds Pelmaro there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(share ${PREFIX}/share)
file(GLOB window_module ${PREFIX}/lib*/pelmaro/pelmaro-window.so)
if(NOT window_module)
  message(FATAL_ERROR "not installed: the window module")
endif()
foreach(file
    bin/pelmaro
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/pelmaro/screenshots/pelmaro.png
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/icons/hicolor/24x24/apps/${APP_ID}.png
    share/icons/hicolor/48x48/apps/${APP_ID}.png
    share/icons/hicolor/256x256/apps/${APP_ID}.png
    share/man/man1/pelmaro.1)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS ${share}/applications/${APP_ID}.desktop exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=pelmaro %f")
  message(FATAL_ERROR "unexpected ${exec}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/desktop_entry_check.cmake)
check_desktop_entry(${share}/applications/${APP_ID}.desktop)
execute_process(COMMAND appstreamcli validate --no-net ${share}/metainfo/${APP_ID}.metainfo.xml
                RESULT_VARIABLE valid)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "the metainfo does not validate")
endif()
# The manual page names the version being installed, and formats without a warning.
file(STRINGS ${BUILD_DIR}/generated/version.h version_line REGEX "#define PELMARO_VERSION_TEXT ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" version "${version_line}")
file(STRINGS ${share}/man/man1/pelmaro.1 title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH PELMARO 1 [0-9-]+ \"Pelmaro ${version}\" ")
  message(FATAL_ERROR "the manual page is not of version ${version}: ${title}")
endif()
find_program(groff groff)
if(groff)
  execute_process(COMMAND ${groff} -man -Tutf8 -ww -z ${share}/man/man1/pelmaro.1
                  RESULT_VARIABLE formatted ERROR_VARIABLE warnings)
  if(NOT formatted EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "the manual page does not format cleanly: ${warnings}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
