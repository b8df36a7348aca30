# The install tree and the release packages (scripts/package runs cpack on a release build).
#
#   {prefix}/lib/quendal/quendal       the program, in a folder of its own that an update replaces whole
#   {prefix}/bin/quendal               a link to it, for the desktop entry and the command line
#   {prefix}/share/applications/com.halverin.quendal.desktop
#   {prefix}/share/icons/hicolor/scalable/apps/com.halverin.quendal.svg
#
# The .tar.gz holds that tree without a top folder (unpack it into a prefix such as ~/.local); the
# updater unpacks the same archive. The .deb installs it under /usr.

install(TARGETS quendal RUNTIME DESTINATION lib/quendal)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/quendal/quendal ${CMAKE_BINARY_DIR}/packaging/quendal SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quendal DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.halverin.quendal.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.halverin.quendal.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VENDOR halverin)
set(CPACK_PACKAGE_CONTACT "halverin <support@halverin.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Call pop client for hosted telephony")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "quendal-${PROJECT_VERSION}-${QUENDAL_PACKAGE_SYSTEM}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
include(CPack)
