# Installing and packaging: `cmake --install build --prefix P` puts show, capture and arc in
# P/bin and the data (korvi.ac, data3d/) in P/share/show, where the installed show looks for it
# (from its own folder: ../share/show). `cpack` (scripts/package.sh) makes a Debian package of
# the same files under /usr.
include(GNUInstallDirs)

install(TARGETS show capture arc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SHOW_DATA_DIR}/korvi.ac DESTINATION ${CMAKE_INSTALL_DATADIR}/show)
install(DIRECTORY ${SHOW_DATA_DIR}/data3d DESTINATION ${CMAKE_INSTALL_DATADIR}/show)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME show)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time OpenGL show played to a tracker module")
set(CPACK_PACKAGE_DESCRIPTION
  "Five scenes rendered in step with the music, full screen or in a window (show), an off-line renderer of the show to a video (capture) and the archive tool (arc).")
set(CPACK_PACKAGE_CONTACT "The show's developers <show@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries the programs link come from dpkg-shlibdeps; SDL opens the GL driver at run time,
# so that one is named here. capture makes videos through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)
