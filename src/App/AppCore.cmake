# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(mopsel_app PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/AppDelegate.h ${CMAKE_CURRENT_SOURCE_DIR}/AppDelegate.cpp
)
