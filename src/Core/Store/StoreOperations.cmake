# SPDX-License-Identifier: GPL-3.0-or-later
# Item operations of the clipboard store beyond the intake, in classes the store owns: deletes and
# undo, pins and moves, text edits, and opening items on the desktop.
target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemDeletion.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemDeletion.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemOpening.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemOpening.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemPins.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ItemPins.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEdits.h
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEdits.cpp
)
