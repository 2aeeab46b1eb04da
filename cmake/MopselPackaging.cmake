# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cmake --build build --target package` writes mopsel_<version>_<arch>.deb
# from what `cmake --install` puts in place. Library dependencies are computed by dpkg-shlibdeps
# from every program and module in the package; what is loaded by name at run time (Qt's X11
# platform plugin, image-format plugins, the OCR languages) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mopsel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Mopsel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clipboard manager with a searchable history")
set(CPACK_PACKAGE_DESCRIPTION
    "Mopsel keeps every copy (text, rich text, images, links and files) in a local history with
full-text search, opens a floating panel of cards on a global hot key and pastes the chosen
card back into the application you came from.")
set(CPACK_PACKAGE_CONTACT "Mopsel maintainers <maintainers@users.noreply.c-seed-ba0a40a6.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed as into /usr under a staging folder, so that the paths the menu entry and the
# metainfo name are those of the installed package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "tesseract-ocr-eng, tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, fonts-noto-cjk, fonts-noto-color-emoji, gstreamer1.0-plugins-good, gstreamer1.0-libav, xdg-utils")

include(CPack)
