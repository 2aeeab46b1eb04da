# SPDX-License-Identifier: GPL-3.0-or-later
# The history model (the item list, captures, deletes with undo, retention) and the search model.
target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryModel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryModel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CaptureBacklog.h
    ${CMAKE_CURRENT_SOURCE_DIR}/CaptureBacklog.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CaptureRecorder.h
    ${CMAKE_CURRENT_SOURCE_DIR}/CaptureRecorder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryDeletes.h
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryDeletes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryLoad.h
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryLoad.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HistoryRows.h
    ${CMAKE_CURRENT_SOURCE_DIR}/KeptWrites.h
    ${CMAKE_CURRENT_SOURCE_DIR}/KeptWrites.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SearchModel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/SearchModel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FilteredItems.h
    ${CMAKE_CURRENT_SOURCE_DIR}/IdMembership.h
    ${CMAKE_CURRENT_SOURCE_DIR}/SearchItemSource.h
    ${CMAKE_CURRENT_SOURCE_DIR}/StoredAnswers.h
    ${CMAKE_CURRENT_SOURCE_DIR}/StoredAnswers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StoredTextLookups.h
    ${CMAKE_CURRENT_SOURCE_DIR}/SearchTextStore.h
    ${CMAKE_CURRENT_SOURCE_DIR}/SearchTextStore.cpp
)
