# SPDX-License-Identifier: GPL-3.0-or-later
# Item operations of the clipboard store beyond the intake: panel showing, deletes and undo, pins
# and moves, link titles and text edits.
target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemDeletion.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEdits.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardStoreLinkTitles.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardStorePanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemPins.cpp
)
