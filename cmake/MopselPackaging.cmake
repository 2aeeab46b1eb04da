# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages: `cmake --build build --target package` writes mopsel_<version>_<arch>.deb
# and one package per optional module (mopsel-web, mopsel-recognition, mopsel-cutout) from what
# `cmake --install` puts in place, each install component its own package. The main package
# recommends the modules, so that `apt install --no-install-recommends mopsel` gives the program
# without the web engine, OpenCV or Tesseract; without a module, its feature says that it is not
# available. Library dependencies are computed by dpkg-shlibdeps from each package's programs
# and modules; what is loaded by name at run time (image-format plugins, Qt's own translations,
# the OCR languages) is named here. Qt's translations (13 MB, more than the program) serve only a
# Chinese interface, where they word Qt's own dialogs and menus, so they are recommended, as
# Debian's own programs recommend their translations; without them those texts stay English.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mopsel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Mopsel")
set(CPACK_PACKAGE_CONTACT "${MOPSEL_MAINTAINER}")
if(MOPSEL_WEBSITE_URL)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${MOPSEL_WEBSITE_URL}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed as into /usr under a staging folder, so that the paths the menu entry and the
# metainfo name are those of the installed package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main web recognition cutout)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each description's first line is its summary; the lines after it stay within 80 columns.
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME mopsel)
set(CPACK_DEBIAN_MAIN_DESCRIPTION "clipboard manager with a searchable history
Mopsel keeps every copy (text, rich text, images, links and files) in a
local history with full-text search, opens a floating panel of cards on a
global hot key and pastes the chosen card back into the application you
came from.
.
Web page previews, text recognition and the image editor's Cut Out come in
the packages mopsel-web, mopsel-recognition and mopsel-cutout.")
# The X11 platform plugin comes with libqt6gui6, which dpkg-shlibdeps names.
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS
    "mopsel-web, mopsel-recognition, mopsel-cutout, qt6-translations-l10n, fonts-noto-cjk, fonts-noto-color-emoji, gstreamer1.0-plugins-good, gstreamer1.0-libav, xdg-utils")

set(mopsel_module_depends "mopsel (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_WEB_PACKAGE_NAME mopsel-web)
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "${mopsel_module_depends}")
set(CPACK_DEBIAN_WEB_DESCRIPTION "web page previews for the Mopsel clipboard manager
The module that shows copied web addresses as pages in Mopsel's preview,
built on Qt WebEngine.")

set(CPACK_DEBIAN_RECOGNITION_PACKAGE_NAME mopsel-recognition)
set(CPACK_DEBIAN_RECOGNITION_PACKAGE_DEPENDS "${mopsel_module_depends}")
set(CPACK_DEBIAN_RECOGNITION_PACKAGE_RECOMMENDS
    "tesseract-ocr-eng, tesseract-ocr-chi-sim, tesseract-ocr-chi-tra")
set(CPACK_DEBIAN_RECOGNITION_DESCRIPTION "text and barcode recognition for the Mopsel clipboard manager
The module that reads the text (Tesseract) and the barcodes and QR codes
(ZXing) in copied pictures.")

set(CPACK_DEBIAN_CUTOUT_PACKAGE_NAME mopsel-cutout)
set(CPACK_DEBIAN_CUTOUT_PACKAGE_DEPENDS "${mopsel_module_depends}")
set(CPACK_DEBIAN_CUTOUT_DESCRIPTION "subject cut-out for the Mopsel clipboard manager
The module behind the Cut Out of Mopsel's image editor, which detects the
subject of a picture and makes its background transparent (OpenCV).")

include(CPack)
