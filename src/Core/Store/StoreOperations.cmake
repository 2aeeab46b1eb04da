# SPDX-License-Identifier: GPL-3.0-or-later
# Item operations of the clipboard store beyond the intake: link titles in the store's own file;
# deletes and undo, pins and moves and text edits in classes the store owns.
target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemDeletion.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemDeletion.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardStoreLinkTitles.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemPins.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemPins.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEdits.h
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEdits.cpp
)
