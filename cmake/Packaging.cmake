# Install rules and the Debian package: the binary, its SDL module (the window, and sound
# through SDL), its sound module (the terminal's music on ALSA), the manual page, the
# README, the licence, the desktop menu entry (which runs the program in its window) with
# its icons and AppStream metadata, and the shell completions.
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)
include(GNUInstallDirs)
add_subdirectory(packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS stormquill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The binary looks for it at this place relative to its own folder (hosts/sdl).
install(TARGETS stormquill-sdl stormquill-sound LIBRARY DESTINATION ${STORMQUILL_MODULE_INSTALL_DIR})
install(FILES ${packaging_out}/stormquill.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/hosts/window/stormquill.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_src}/org.stormquill.stormquill.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS STORMQUILL_ICON_SIZES)
  install(FILES ${packaging_out}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME stormquill.png)
endforeach()
install(FILES ${packaging_out}/icons/stormquill.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_src}/completions/stormquill.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME stormquill)
# zsh looks in vendor-completions below /usr (where packages put theirs) and in
# site-functions below /usr/local; the prefix is only known when the install runs.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(sq_zsh_dir vendor-completions)
  else()
    set(sq_zsh_dir site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${sq_zsh_dir}\"
       TYPE FILE FILES \"${packaging_src}/completions/_stormquill\")
")

# What only the Debian package carries: its copyright file and its changelog.
install(FILES ${packaging_src}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} EXCLUDE_FROM_ALL
        COMPONENT debian)
install(FILES ${packaging_out}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        EXCLUDE_FROM_ALL COMPONENT debian)

set(CPACK_PACKAGE_NAME stormquill)
set(CPACK_PACKAGE_VENDOR "stormquill")
set(CPACK_PACKAGE_CONTACT "stormquill maintainers <maintainers@stormquill.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill in a bulletin board's entry for the STORMQUILL BBS list")
# Lines of at most 80 columns, as Debian asks of a description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A full-screen text-mode form in the style of the DOS utilities that bulletin"
       "board systems passed around, with palette fades, a logo picture, FM music and"
       "a screen saver, in a terminal or in a window of its own. The answers go into a"
       "twelve-line listing file named after the board. The collecting board prints"
       "the listings it received as one list, in text, CSV or JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${STORMQUILL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the shared libraries the binary and the module really link, found
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtelnet, which the telnet door maps when it starts rather than the binary at its own
# start, dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtelnet2")
# The window's default console font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
set(CPACK_STRIP_FILES ON)
# Justified lintian warnings, each with its reason.
install(FILES ${packaging_src}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME stormquill EXCLUDE_FROM_ALL COMPONENT debian)
# The package takes the whole install (the rules without a COMPONENT, "Unspecified") and
# the files only it carries; a rule of another component must be named here too.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};stormquill;Unspecified;/"
    "${PROJECT_BINARY_DIR};stormquill;debian;/")
include(CPack)
