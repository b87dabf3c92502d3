# The Debian package, built with `cpack -G DEB` from a build folder of its own (scripts/package.sh).
# It holds what `cmake --install` installs, under /usr; dpkg-shlibdeps finds the libraries the
# program and its window module link, and dpkg's triggers refresh the desktop's caches.

# The Debian revision is read from the changelog, whose newest entry must be this version's.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog.Debian pelmaro_changelog_top LIMIT_COUNT 1)
if(NOT pelmaro_changelog_top MATCHES "^pelmaro \\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "data/changelog.Debian does not start with \"pelmaro (VERSION-REVISION)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "data/changelog.Debian's newest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brindlex)
set(CPACK_PACKAGE_CONTACT "Brindlex <pelmaro@brindlex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast player for WAV files")
# CPack puts the summary above these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pelmaro plays a WAV file at once, opened from the file
manager, the command line or its File menu. A slider follows the playback
and seeks, Previous and Next step through the WAV files of the same folder,
and the status bar shows the file's place in its folder and its size.
.
The interface speaks German or English. Pelmaro can make itself the
desktop's default WAV player, and give that back.")
# The homepage only when there is one (data/CMakeLists.txt).
if(PELMARO_WEB_ADDRESS)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELMARO_WEB_ADDRESS})
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brindlex <pelmaro@brindlex.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL is opened at run time, where no sound server answers, so dpkg-shlibdeps cannot see it; a
# desktop with PulseAudio or PipeWire plays without it. Qt's Wayland plugin gives a Wayland
# desktop a window of its own instead of one through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, qt6-wayland")
# Qt's own texts (the file dialog, the message boxes' buttons, the key names) in German for the
# German interface; dpkg-shlibdeps adds the libraries to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# CPack installs into its staging folder through DESTDIR, where the install step leaves the
# desktop's caches alone.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian keeps manual pages compressed; `cmake --install` leaves them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/compress_manual_pages.cmake)
file(CONFIGURE OUTPUT ${CPACK_PRE_BUILD_SCRIPTS} @ONLY CONTENT [[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}@CPACK_PACKAGING_INSTALL_PREFIX@/share/man/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "[.]gz$")
    execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
]])
# Stripped as Debian strips: without the compilers' .comment notes either.
set(pelmaro_strip_comments ${PROJECT_BINARY_DIR}/strip_comment_sections.cmake)
file(CONFIGURE OUTPUT ${pelmaro_strip_comments} @ONLY CONTENT [[
foreach(binary bin/pelmaro @CMAKE_INSTALL_LIBDIR@/pelmaro/pelmaro-window.so)
  execute_process(
    COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
            "${CPACK_TEMPORARY_DIRECTORY}@CPACK_PACKAGING_INSTALL_PREFIX@/${binary}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${pelmaro_strip_comments})
include(CPack)

# The checks of the built package (scripts/package.sh builds it, then runs them).
option(PELMARO_PACKAGE_TEST "Test the Debian package that cpack -G DEB made in the build folder"
       OFF)
if(PELMARO_PACKAGE_TEST)
  enable_testing()
  foreach(check depends contents resolves runs scripts removal desktop)
    add_test(NAME deb_${check}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/package.sh --check ${check})
    set_tests_properties(deb_${check} PROPERTIES ENVIRONMENT BUILD_DIR=${PROJECT_BINARY_DIR}
                         TIMEOUT 120)
  endforeach()
endif()
