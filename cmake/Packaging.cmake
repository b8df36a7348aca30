# The install tree and the release packages (scripts/package runs cpack on a release build).
#
#   {prefix}/lib/quendal/quendal       the program, in a folder of its own that an update replaces whole
#   {prefix}/bin/quendal               a link to it, for the desktop entry and the command line
#   {prefix}/share/applications/com.halverin.quendal.desktop
#   {prefix}/share/icons/hicolor/scalable/apps/com.halverin.quendal.svg
#   {prefix}/share/icons/hicolor/<N>x<N>/apps/com.halverin.quendal.png   16 to 256, made from the SVG
#   {prefix}/share/metainfo/com.halverin.quendal.metainfo.xml            for software centres
#   {prefix}/share/doc/quendal/copyright, changelog.gz
#   {prefix}/share/man/man1/quendal.1.gz
#
# The .tar.gz holds that tree without a top folder (unpack it into a prefix such as ~/.local); the
# updater unpacks the same archive. The .deb installs it under /usr.

set(QUENDAL_HOMEPAGE "https://${QUENDAL_MAKER_SITE_HOST}")

# The changelog's newest entry names the version being packaged and gives the release its date.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog QUENDAL_CHANGELOG_HEAD LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog QUENDAL_CHANGELOG_SIGNED REGEX "^ -- ")
list(GET QUENDAL_CHANGELOG_SIGNED 0 QUENDAL_CHANGELOG_SIGNED)
if(NOT QUENDAL_CHANGELOG_HEAD MATCHES "^quendal \\(${PROJECT_VERSION}\\) ")
  set(QUENDAL_CHANGELOG_MESSAGE "packaging/changelog has no entry for ${PROJECT_VERSION} at its top")
  if(QUENDAL_TEST_BUILD)
    message(WARNING "${QUENDAL_CHANGELOG_MESSAGE}")
  else()
    message(FATAL_ERROR "${QUENDAL_CHANGELOG_MESSAGE}")
  endif()
endif()
if(NOT QUENDAL_CHANGELOG_SIGNED MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry's sign-off line carries no date")
endif()
set(QUENDAL_RELEASE_DAY ${CMAKE_MATCH_1})
set(QUENDAL_RELEASE_YEAR ${CMAKE_MATCH_3})
set(QUENDAL_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND QUENDAL_MONTHS ${CMAKE_MATCH_2} QUENDAL_RELEASE_MONTH)
math(EXPR QUENDAL_RELEASE_MONTH "${QUENDAL_RELEASE_MONTH} + 1")
string(LENGTH "${QUENDAL_RELEASE_DAY}" QUENDAL_DAY_DIGITS)
if(QUENDAL_DAY_DIGITS EQUAL 1)
  set(QUENDAL_RELEASE_DAY "0${QUENDAL_RELEASE_DAY}")
endif()
if(QUENDAL_RELEASE_MONTH LESS 10)
  set(QUENDAL_RELEASE_MONTH "0${QUENDAL_RELEASE_MONTH}")
endif()
set(QUENDAL_RELEASE_DATE "${QUENDAL_RELEASE_YEAR}-${QUENDAL_RELEASE_MONTH}-${QUENDAL_RELEASE_DAY}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/com.halverin.quendal.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/com.halverin.quendal.metainfo.xml @ONLY)

# The bitmap icons, each drawn from the one SVG when it changes.
set(QUENDAL_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/com.halverin.quendal.svg)
set(QUENDAL_ICON_FILES)
foreach(size 16 22 24 32 48 64 128 256)
  set(icon ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/apps/com.halverin.quendal.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/apps
    COMMAND rsvg-convert --width ${size} --height ${size} --output ${icon} ${QUENDAL_ICON_SVG}
    DEPENDS ${QUENDAL_ICON_SVG} VERBATIM)
  list(APPEND QUENDAL_ICON_FILES ${icon})
endforeach()

# Debian wants the changelog compressed, and without a time stamp that would change each build.
set(QUENDAL_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QUENDAL_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${QUENDAL_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(QUENDAL_MANUAL_GZ ${CMAKE_BINARY_DIR}/packaging/quendal.1.gz)
add_custom_command(OUTPUT ${QUENDAL_MANUAL_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/quendal.1 > ${QUENDAL_MANUAL_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/quendal.1)
add_custom_target(quendal_package_files ALL DEPENDS ${QUENDAL_ICON_FILES} ${QUENDAL_CHANGELOG_GZ} ${QUENDAL_MANUAL_GZ})

install(TARGETS quendal RUNTIME DESTINATION lib/quendal)
# Release packages carry no symbols, and not the compiler's notes either.
if(NOT QUENDAL_TEST_BUILD)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/quendal/quendal\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/quendal/quendal ${CMAKE_BINARY_DIR}/packaging/quendal SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quendal DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.halverin.quendal.desktop DESTINATION share/applications)
install(FILES ${QUENDAL_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_BINARY_DIR}/packaging/icons/ DESTINATION share/icons/hicolor)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.halverin.quendal.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QUENDAL_CHANGELOG_GZ} DESTINATION share/doc/quendal)
install(FILES ${QUENDAL_MANUAL_GZ} DESTINATION share/man/man1)

set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VENDOR halverin)
set(CPACK_PACKAGE_CONTACT "halverin <support@halverin.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Call pop client for hosted telephony")
set(CPACK_PACKAGE_DESCRIPTION
    "Quendal runs in the background beside a hosted telephony line. When a
call rings it opens a small popup with the caller, their CRM records and
any hand-off note, and buttons that answer, decline, hold, resume,
transfer or end the call.

A contact lookup panel, the settings, a health check and updates are
reached from the tray icon, or by launching the program again on a
desktop without a tray.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUENDAL_HOMEPAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "quendal-${PROJECT_VERSION}-${QUENDAL_PACKAGE_SYSTEM}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Wayland sessions without XWayland need Qt's Wayland plugin. GNOME shows a tray icon only with the
# AppIndicator extension, which is only suggested: as a recommendation it would pull GNOME Shell
# itself (a display manager, network manager and the rest, some two gigabytes) onto any other
# desktop, and the program runs without a tray all the same.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
include(CPack)
