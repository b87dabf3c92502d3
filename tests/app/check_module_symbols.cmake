# The program and its window module meet at one C entry: the module exports pelmaro_window_main
# and nothing else, takes none of the program's symbols, and the program exports none of its own.
# Run with -DMODULE=<pelmaro-window.so> -DPROGRAM=<pelmaro>.
cmake_minimum_required(VERSION 3.25)
find_program(NM nm REQUIRED)

function(dynamic_symbols file flags out)
  execute_process(COMMAND ${NM} -D ${flags} --format=just-symbols ${file}
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REPLACE "\n" ";" symbols "${text}")
  list(FILTER symbols EXCLUDE REGEX "^$")
  set(${out} ${symbols} PARENT_SCOPE)
endfunction()

dynamic_symbols(${MODULE} --defined-only exported)
if(NOT exported STREQUAL "pelmaro_window_main")
  message(FATAL_ERROR "the window module exports more than its entry: ${exported}")
endif()

dynamic_symbols(${MODULE} --undefined-only needed)
list(FILTER needed INCLUDE REGEX "pelmaro")
if(needed)
  message(FATAL_ERROR "the window module takes these from the program: ${needed}")
endif()

dynamic_symbols(${PROGRAM} --defined-only program_exports)
list(FILTER program_exports INCLUDE REGEX "pelmaro")
if(program_exports)
  message(FATAL_ERROR "the program exports its own symbols: ${program_exports}")
endif()
