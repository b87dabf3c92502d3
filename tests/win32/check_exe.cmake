# Pelmaro.exe as it ships: a header that names the Windows it needs, a manifest, no debug
# information. Run as: cmake -DEXE=... -DOBJDUMP=... -DSTRIPPED=ON|OFF -P check_exe.cmake
execute_process(COMMAND ${OBJDUMP} -p -h ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
set(problems)

# GetTickCount64 and the rest it imports are Windows Vista's (6.0): a header naming an older
# system lets that system start it and fail on the import.
foreach(field OSystem Subsystem)
  string(REGEX MATCH "Major${field}Version[ \t]+([0-9]+)" _ "${dump}")
  set(major ${CMAKE_MATCH_1})
  string(REGEX MATCH "Minor${field}Version[ \t]+([0-9]+)" _ "${dump}")
  if(NOT "${major}.${CMAKE_MATCH_1}" VERSION_EQUAL 6.0)
    list(APPEND problems "the ${field} version is ${major}.${CMAKE_MATCH_1}, not 6.0")
  endif()
endforeach()

if(STRIPPED AND dump MATCHES "[ \t]\\.debug_")
  list(APPEND problems "debug information is left in it")
endif()

# A 32-bit program that may use the address space above 2 GB that a 64-bit system gives it.
if(NOT dump MATCHES "large address aware")
  list(APPEND problems "it is not large-address-aware")
endif()

file(STRINGS ${EXE} version_strings ENCODING UTF-16LE REGEX "Copyright")
if(NOT version_strings MATCHES "Copyright .*Brindlex")
  list(APPEND problems "its version resource has no LegalCopyright")
endif()

file(STRINGS ${EXE} manifest REGEX
     "Microsoft.Windows.Common-Controls|dpiAware|supportedOS|longPathAware")
foreach(part "Microsoft.Windows.Common-Controls\" version=\"6" "<dpiAware" "supportedOS"
        "<longPathAware")
  string(FIND "${manifest}" "${part}" at)
  if(at EQUAL -1)
    list(APPEND problems "its manifest lacks ${part}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}")
endif()
