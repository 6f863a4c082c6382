# Install rules and the Debian package: the binary, its SDL module (the window, and sound
# through SDL), its sound module (the terminal's music on ALSA),
# the manual page, the README and the desktop menu entry (which runs the program in its
# window).
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS stormquill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The binary looks for it at this place relative to its own folder (hosts/sdl).
install(TARGETS stormquill-sdl stormquill-sound LIBRARY DESTINATION ${STORMQUILL_MODULE_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/stormquill.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/hosts/window/stormquill.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_PACKAGE_NAME stormquill)
set(CPACK_PACKAGE_VENDOR "stormquill")
set(CPACK_PACKAGE_CONTACT "stormquill developers <stormquill@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill in a bulletin board's entry for the STORMQUILL BBS list")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen text-mode form in the style of the DOS \
utilities that bulletin board systems passed around, with palette fades, a logo picture, \
FM music and a screen saver. The answers go into a twelve-line listing file named after \
the board.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The dependencies are the shared libraries the binary and the module really link, found
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's default console font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
set(CPACK_STRIP_FILES ON)
include(CPack)
