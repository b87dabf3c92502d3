# check_desktop_entry(ENTRY): desktop-file-validate finds nothing in the desktop entry.
# SingleMainWindow came with version 1.5 of the desktop entry format; desktop-file-validate
# before 0.27 calls it unknown, and that is all it may find. Run as a script with -DENTRY=...
function(check_desktop_entry entry)
  execute_process(COMMAND desktop-file-validate ${entry}
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  string(REGEX REPLACE
         "[^\n]*key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending[^\n]*\n?"
         "" report "${report}")
  if(NOT report STREQUAL "")
    message(FATAL_ERROR "the desktop entry does not validate:\n${report}")
  endif()
endfunction()

if(DEFINED ENTRY)
  check_desktop_entry(${ENTRY})
endif()
