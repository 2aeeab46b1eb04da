# SPDX-License-Identifier: GPL-3.0-or-later
# The status item and menu, the menu actions, the launch prompts, the quit rules, the system-quit
# watcher and the relaunch after a language change.
target_sources(mopsel_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/AppRelaunch.h ${CMAKE_CURRENT_SOURCE_DIR}/AppRelaunch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LaunchPrompts.h ${CMAKE_CURRENT_SOURCE_DIR}/LaunchPrompts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MenuActions.h ${CMAKE_CURRENT_SOURCE_DIR}/MenuActions.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/QuitConfirmation.h ${CMAKE_CURRENT_SOURCE_DIR}/QuitConfirmation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StatusItemController.h ${CMAKE_CURRENT_SOURCE_DIR}/StatusItemController.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StatusMenu.h ${CMAKE_CURRENT_SOURCE_DIR}/StatusMenu.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SystemQuitWatcher.h ${CMAKE_CURRENT_SOURCE_DIR}/SystemQuitWatcher.cpp
)
# Alerts come from the shared window pieces; the update service from the services.
target_link_libraries(mopsel_app PUBLIC mopsel_ui mopsel_services)
