# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a layer includes what it must not. The layers, from the bottom: Platform, Core,
# Services, UI, App; a file may include headers of its own layer and of the layers below it,
# never of one above (main.cpp, the entry, stands above App). The layer of a file is its first
# folder under src/, the layer of a header the first component of its include path. Beside the
# order: X11 headers outside Platform/X11 (the X11 platform's own headers only in the
# composition root), sqlite3.h outside Core/Storage, Qt Widgets below the UI and App layers.
# Inside the panel (UI/Panel) the same holds for its rooms: a room may include its own headers
# and those of rooms on a lower level, never a room on its own level or above.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")

set(layers Platform Core Services UI App)

# Includes against the order that are known and accepted, as "<file>|<included header>", each
# with the reason beside it. None today.
set(allowed_upward_includes "")

# The panel's rooms by level, from the bottom; rooms on one level are separated by commas. The
# card's painting reads values only; the shared state (the session, a card list's model) sits
# on it, and every other room above both. A new room must be placed here.
set(panel_levels
    "Cards"
    "Session"
    "CardLoading,Decorations,Emoji,Keyboard,Menus"
    "Lists"
    "Arrange,Tabs"
    "Bar,DragDrop,OverlayRouting"
    "Window")
set(level_number 0)
foreach(level IN LISTS panel_levels)
    string(REPLACE "," ";" level_rooms "${level}")
    foreach(room IN LISTS level_rooms)
        set(panel_rank_${room} ${level_number})
    endforeach()
    math(EXPR level_number "${level_number} + 1")
endforeach()

set(violations "")

# Appends "<file>:<line>: <what>" for the include `line` of `rel`; the line number is looked up
# only for a violation, so a clean tree reads each file once.
function(report rel line what)
    file(READ "${SOURCE_DIR}/${rel}" content)
    string(FIND "${content}" "${line}" position)
    set(number "?")
    if(position GREATER_EQUAL 0)
        string(SUBSTRING "${content}" 0 ${position} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks count)
        math(EXPR number "${count} + 1")
    endif()
    string(STRIP "${line}" shown)
    set(violations ${violations} "${rel}:${number}: ${what}: ${shown}" PARENT_SCOPE)
endfunction()

foreach(rel IN LISTS sources)
    if(rel MATCHES "^([^/]+)/")
        set(own_layer "${CMAKE_MATCH_1}")
    else()
        set(own_layer "")
    endif()
    list(FIND layers "${own_layer}" own_rank)
    if(own_rank EQUAL -1)
        # The entry folder: main.cpp may include every layer.
        list(LENGTH layers own_rank)
    endif()

    set(own_room "")
    if(rel MATCHES "^UI/Panel/([^/]+)/")
        set(own_room "${CMAKE_MATCH_1}")
        if(NOT DEFINED panel_rank_${own_room})
            set(violations ${violations} "${rel}: the panel room ${own_room} has no level")
        endif()
    endif()

    file(STRINGS "${SOURCE_DIR}/${rel}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        # The order of the layers.
        if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^/<>\"]+)/([^<>\"]*)")
            set(included_layer "${CMAKE_MATCH_1}")
            set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            list(FIND layers "${included_layer}" included_rank)
            if(included_rank GREATER own_rank AND NOT "${rel}|${header}" IN_LIST allowed_upward_includes)
                report("${rel}" "${line}" "${own_layer} -> ${included_layer} goes up a layer")
            endif()
        endif()
        # The levels of the panel's rooms.
        if(own_room AND DEFINED panel_rank_${own_room}
           AND line MATCHES "#[ \t]*include[ \t]*[<\"]UI/Panel/([^/<>\"]+)/")
            set(included_room "${CMAKE_MATCH_1}")
            if(NOT included_room STREQUAL own_room)
                if(NOT DEFINED panel_rank_${included_room})
                    report("${rel}" "${line}" "the panel room ${included_room} has no level")
                elseif(NOT panel_rank_${included_room} LESS panel_rank_${own_room})
                    report("${rel}" "${line}"
                           "panel room ${own_room} -> ${included_room} is not a lower level")
                endif()
            endif()
        endif()
        # A relative path climbs out of the folder and hides the layer it reaches.
        if(line MATCHES "#[ \t]*include[ \t]*\"\\.\\./")
            report("${rel}" "${line}" "a path with \"..\" hides its layer")
        endif()

        # X11 and xcb system headers stay inside the X11 platform folder; its own headers
        # (which are free of them) are for the composition root only.
        if(NOT rel MATCHES "^Platform/X11/")
            if(line MATCHES "[<\"](X11/|xcb/)")
                report("${rel}" "${line}" "X11 header outside Platform/X11")
            endif()
            if(line MATCHES "Platform/X11/" AND NOT rel MATCHES "^App/")
                report("${rel}" "${line}" "X11 platform header outside the composition root")
            endif()
        endif()
        if(NOT rel MATCHES "^Core/Storage/" AND line MATCHES "sqlite3\\.h")
            report("${rel}" "${line}" "sqlite3.h outside Core/Storage")
        endif()
        if(NOT rel MATCHES "^(UI|App)/" AND NOT rel STREQUAL "main.cpp")
            if(line MATCHES "QtWidgets/" OR line MATCHES "<(QWidget|QApplication|QMainWindow|QDialog|QMessageBox|QMenu|QAction|QLabel|QPushButton|QLineEdit|QFileDialog|QSystemTrayIcon|QStyle|QAbstractButton|QListView|QScrollArea)>")
                report("${rel}" "${line}" "Qt Widgets below the UI layer")
            endif()
        endif()
    endforeach()
endforeach()
if(violations)
    list(JOIN violations "\n  " text)
    list(JOIN layers " < " order)
    list(JOIN panel_levels " < " rooms)
    message(FATAL_ERROR "Layering violations (layers from the bottom: ${order}; the panel's "
                        "rooms from the bottom: ${rooms}):\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "layering: ${count} files checked, no violations")
