# SPDX-License-Identifier: GPL-3.0-or-later
# The boards, selection, panel UI state and edit-flow models.
target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/BoardsModel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/BoardsModel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/EditFlow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/EditFlow.h
    ${CMAKE_CURRENT_SOURCE_DIR}/PanelUIState.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PanelUIState.h
    ${CMAKE_CURRENT_SOURCE_DIR}/SelectionModel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SelectionModel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/VisibleCards.h)
