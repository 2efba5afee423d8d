# Installation and the Debian package.
#
# `cmake --install` lays out a desktop program under the prefix:
#   bin/kestrome
#   share/applications/com.brackenfold.kestrome.desktop   menu entry; opens .kst files
#   share/metainfo/com.brackenfold.kestrome.metainfo.xml  AppStream description
#   share/mime/packages/kestrome.xml                      the .kst file type
#   share/icons/hicolor/256x256/apps/com.brackenfold.kestrome.png        the logo
#   share/icons/hicolor/256x256/mimetypes/application-x-kestrome-map-edit.png
#   share/doc/kestrome/copyright, changelog.gz
# The program needs nothing else beside it: it reads the game folder, keeps its
# own files in the data folder and takes its fonts from the system.
#
# `cpack` (in the build folder) makes kestrome_<version>_<arch>.deb. Its Depends
# come from dpkg-shlibdeps on the installed binary, so they follow the libraries
# the program really links; only what is used without linking (fonts, the GL
# driver, the folder chooser) is named by hand, as Recommends.

include(GNUInstallDirs)

set(KESTROME_APP_ID com.brackenfold.kestrome)
set(KESTROME_PACKAGE_MAINTAINER "Brackenfold <packages@brackenfold.com>"
    CACHE STRING "Maintainer line of the Debian package")
set(KESTROME_PKG_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
set(KESTROME_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)

# Dates of the release named by PROJECT_VERSION (fixed, so a package built
# twice is the same).
set(KESTROME_RELEASE_DATE 2026-12-13)
set(KESTROME_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")

configure_file(${KESTROME_PKG_DIR}/${KESTROME_APP_ID}.metainfo.xml
               ${KESTROME_PKG_OUT}/${KESTROME_APP_ID}.metainfo.xml @ONLY)
configure_file(${KESTROME_PKG_DIR}/copyright.in ${KESTROME_PKG_OUT}/copyright @ONLY)
configure_file(${KESTROME_PKG_DIR}/changelog.in ${KESTROME_PKG_OUT}/changelog @ONLY)

# Debian wants the changelog compressed with gzip -9 and no time stamp; it
# changes only with the configuration, so it is made here.
find_program(KESTROME_GZIP gzip REQUIRED)
execute_process(COMMAND ${KESTROME_GZIP} -n -9 -c ${KESTROME_PKG_OUT}/changelog
                OUTPUT_FILE ${KESTROME_PKG_OUT}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(TARGETS kestrome RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KESTROME_PKG_DIR}/${KESTROME_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KESTROME_PKG_OUT}/${KESTROME_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KESTROME_PKG_DIR}/kestrome-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kestrome.xml)
install(FILES ${CMAKE_SOURCE_DIR}/assets/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${KESTROME_APP_ID}.png)
install(FILES ${CMAKE_SOURCE_DIR}/assets/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/mimetypes
        RENAME application-x-kestrome-map-edit.png)
install(FILES ${KESTROME_PKG_OUT}/copyright ${KESTROME_PKG_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrome)

# --- Debian package ----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrome)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brackenfold)
set(CPACK_PACKAGE_CONTACT ${KESTROME_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer, map editor and exporter for CrossFire")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Kestrome reads the installed files of CrossFire, a shooter on the LithTech
engine, without ever writing to them. It lets you walk any map in 3D with its
textures, baked lighting, sky, spawns and cameras, browse the game's models and
textures, edit a map into a small .kst file of your own, and export the edited
map as glTF binary or OBJ with MTL and PNG textures. A command line runs the
same work in batch.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTROME_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Used at run time without being linked: the interface fonts, Mesa's OpenGL
# drivers (llvmpipe where there is no GPU), and the folder and file chooser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libgl1-mesa-dri, libegl1, libegl-mesa0, fonts-inter, fonts-noto-core, fonts-dejavu-core, fonts-jetbrains-mono, zenity | kdialog")
include(CPack)
