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
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/icons/hicolor/24x24/apps/${APP_ID}.png
    share/icons/hicolor/48x48/apps/${APP_ID}.png
    share/icons/hicolor/256x256/apps/${APP_ID}.png)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS ${share}/applications/${APP_ID}.desktop exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=pelmaro %f")
  message(FATAL_ERROR "unexpected ${exec}")
endif()
foreach(check
    "desktop-file-validate;${share}/applications/${APP_ID}.desktop"
    "appstreamcli;validate;--no-net;${share}/metainfo/${APP_ID}.metainfo.xml")
  execute_process(COMMAND ${check} RESULT_VARIABLE valid)
  if(NOT valid EQUAL 0)
    message(FATAL_ERROR "does not validate: ${check}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
