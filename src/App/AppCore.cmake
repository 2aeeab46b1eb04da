# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(mopsel_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/AppComponentFactory.h ${CMAKE_CURRENT_SOURCE_DIR}/AppComponentFactory.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/AppComponents.h
    ${CMAKE_CURRENT_SOURCE_DIR}/AppDelegate.h ${CMAKE_CURRENT_SOURCE_DIR}/AppDelegate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/AppContentMemos.h ${CMAKE_CURRENT_SOURCE_DIR}/AppContentMemos.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CommandLine.h ${CMAKE_CURRENT_SOURCE_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CrashReporting.h ${CMAKE_CURRENT_SOURCE_DIR}/CrashReporting.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LaunchCacheMaintenance.h ${CMAKE_CURRENT_SOURCE_DIR}/LaunchCacheMaintenance.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LaunchClock.h ${CMAKE_CURRENT_SOURCE_DIR}/LaunchClock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MainMenu.h ${CMAKE_CURRENT_SOURCE_DIR}/MainMenu.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/EditorWindowAdapter.h ${CMAKE_CURRENT_SOURCE_DIR}/EditorWindowAdapter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PreviewOverlayPresenter.h ${CMAKE_CURRENT_SOURCE_DIR}/PreviewOverlayPresenter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PanelAdapter.h ${CMAKE_CURRENT_SOURCE_DIR}/PanelAdapter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PlatformFactory.h ${CMAKE_CURRENT_SOURCE_DIR}/PlatformFactory.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ShellAdapters.h ${CMAKE_CURRENT_SOURCE_DIR}/ShellAdapters.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SingleInstance.h ${CMAKE_CURRENT_SOURCE_DIR}/SingleInstance.cpp
)
