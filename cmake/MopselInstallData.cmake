# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` for each package (data/CMakeLists.txt sets the variables first): writes
# the files that name the install's prefix or the release's date and installs them, compressed
# where Debian wants them so. DESTDIR is honoured through file(INSTALL), as CPack's staging needs.
#
# In: MOPSEL_SOURCE_DIR, MOPSEL_STAGE (a folder of the build), MOPSEL_PACKAGE (the Debian package
# the files belong to), MOPSEL_MAIN_PACKAGE (true for the program's own package),
# MOPSEL_APP_ID, MOPSEL_MAINTAINER, MOPSEL_WEBSITE_URL, PROJECT_VERSION and the install folders
# MOPSEL_BINDIR, MOPSEL_DATADIR, MOPSEL_MANDIR, MOPSEL_DOCDIR (relative to the prefix).

# The release's date is that of the sources: SOURCE_DATE_EPOCH where the builder sets it (as
# Debian's tools do), else the last commit's, else today (sources without their history).
set(had_epoch FALSE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
else()
    execute_process(COMMAND git -C "${MOPSEL_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE git_failed)
    if(git_failed OR NOT epoch MATCHES "^[0-9]+$")
        string(TIMESTAMP epoch "%s" UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH.
string(TIMESTAMP MOPSEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MOPSEL_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(NOT had_epoch)
    unset(ENV{SOURCE_DATE_EPOCH})
endif()

set(source "${MOPSEL_SOURCE_DIR}/data")
set(stage "${MOPSEL_STAGE}/${MOPSEL_PACKAGE}")
file(MAKE_DIRECTORY "${stage}")

# gzip -9n: the most compression, and no name or time of its own in the file.
function(mopsel_gzip file)
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()

# Every package has the copyright and the changelog (the one of the sources: one changelog for
# all packages built from them).
set(MOPSEL_SOURCE_PACKAGE mopsel)
configure_file("${source}/debian/changelog.in" "${stage}/changelog" @ONLY)
mopsel_gzip("${stage}/changelog")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MOPSEL_DOCDIR}/${MOPSEL_PACKAGE}"
     TYPE FILE FILES "${source}/debian/copyright" "${stage}/changelog.gz")

if(NOT MOPSEL_MAIN_PACKAGE)
    return()
endif()

# The menu entry starts the program the way its own "Launch at Login" entry does: by the
# installed program's full path.
set(MOPSEL_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${MOPSEL_BINDIR}/mopsel")
# Software centres want a web address for the home page and the screenshots; without a web
# site the metainfo names neither (a file on this computer is no address a centre can show).
set(MOPSEL_METAINFO_WEBSITE "")
if(MOPSEL_WEBSITE_URL)
    string(CONCAT MOPSEL_METAINFO_WEBSITE
        "  <url type=\"homepage\">${MOPSEL_WEBSITE_URL}</url>\n"
        "  <screenshots>\n"
        "    <screenshot type=\"default\">\n"
        "      <caption>The panel of cards</caption>\n"
        "      <image>${MOPSEL_WEBSITE_URL}/screenshots/panel.png</image>\n"
        "    </screenshot>\n"
        "  </screenshots>\n")
endif()
configure_file("${source}/desktop-entry.in" "${stage}/${MOPSEL_APP_ID}.desktop" @ONLY)
configure_file("${source}/metainfo.xml.in" "${stage}/${MOPSEL_APP_ID}.metainfo.xml" @ONLY)
configure_file("${source}/mopsel.1.in" "${stage}/mopsel.1" @ONLY)
mopsel_gzip("${stage}/mopsel.1")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MOPSEL_DATADIR}/applications"
     TYPE FILE FILES "${stage}/${MOPSEL_APP_ID}.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MOPSEL_DATADIR}/metainfo"
     TYPE FILE FILES "${stage}/${MOPSEL_APP_ID}.metainfo.xml")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MOPSEL_MANDIR}/man1"
     TYPE FILE FILES "${stage}/mopsel.1.gz")
