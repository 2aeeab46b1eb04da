# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file includes what it must not. The layers, from the bottom: Platform, Core,
# Services, UI, App; a file may include headers of its own layer and of the layers below it,
# never of one above (main.cpp, the entry, stands above App). The layer of a file is its first
# folder under src/, the layer of a header the first component of its include path. Beside the
# order: X11 headers outside Platform/X11 (the X11 platform's own headers only in the
# composition root), sqlite3.h outside Core/Storage, Qt Widgets below the UI and App layers.
# Inside a layer the same holds for its folders, and for the folders inside them: below the
# deepest folder that holds both the file and the header, the file's folder must be on a higher
# level than the header's. A folder's own files sit below its folders: a folder may include its
# parents' headers, never the other way round.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")

set(layers Platform Core Services UI App)

# Includes against the order of the layers or of the folders that are known and accepted, as
# "<file>|<included header>", each with the reason beside it. One that no longer occurs fails
# the check, so that it is dropped with the include it excused.
set(allowed_includes
    # Until SearchText moves from Core/Panel to Core/Model (its own change, merged beside this
    # one): the recognition still reads an item's search text from the panel's folder.
    "Core/Recognition/ContentRecognition.h|Core/Panel/SearchText.h"
    "Core/Recognition/ContentRecognition.cpp|Core/Panel/SearchText.h")

# The folders that hold folders, each with its folders by level from the bottom; folders on one
# level are separated by commas and may not include each other. A new folder must be placed in
# its parent's levels; a folder that comes to hold two folders gets levels of its own.
set(ordered_folders Platform Core Services UI UI/OverlayWindow UI/Panel)

# The platform's interfaces are its own files; their implementations (the X11 desktop, the
# degraded one without a display, the system around the program) stand alone.
set(levels_Platform "Null,System,X11")

# The texts and the support at the bottom, the model on them; the readers of a content, the
# recognition of its kind and the settings on the model; the storage and the clipboard's
# monitor on the recognition; the panel's models on the storage; the store, which ties them
# together, above all.
set(levels_Core
    "Localization,Support"
    "Model,RichText"
    "Content,Recognition,Settings,Stats"
    "Monitor,Storage"
    "Panel"
    "Store")

# Most services stand alone; a few build on the image reading, the PDF pages, the backups, the
# paste or the recognition module.
set(levels_Services
    "Backup,DragExport,Highlighting,Hotkeys,Icons,Images,Paste,Pdf,Sound,Update"
    "Diagnostics,ImageEditing,LinkPreview,Metadata,PasteStack,Recognition,Thumbnails"
    "Artwork,Barcodes")

# The shared widgets at the bottom; the panel opens the preview and the editor, and the
# onboarding shows the panel.
set(levels_UI
    "Shared"
    "Dialogs,PasteStack,Settings"
    "InfoWindows,OverlayWindow"
    "Panel"
    "Onboarding")

# The views of one kind of content first, the JSON and table views above the text files' loader
# they read with; the preview's content picks among them, and the web page's view (a module of
# its own) is handed the preview's services.
set(levels_UI/OverlayWindow
    "Editor,FilePreviews,MediaPreviews"
    "RichPreviews"
    "PreviewOverlay"
    "WebPreviewView")

# The panel's rooms. The card's painting reads values only; the shared state (the session, a
# card list's model) sits on it, and every other room above both.
set(levels_UI/Panel
    "Cards"
    "Session"
    "CardLoading,Decorations,Emoji,Keyboard,Menus"
    "Lists"
    "Arrange,Tabs"
    "Bar,DragDrop,OverlayRouting"
    "Window")

foreach(parent IN LISTS ordered_folders)
    set(level_number 0)
    foreach(level IN LISTS levels_${parent})
        string(REPLACE "," ";" level_folders "${level}")
        foreach(folder IN LISTS level_folders)
            set("rank_${parent}/${folder}" ${level_number})
        endforeach()
        math(EXPR level_number "${level_number} + 1")
    endforeach()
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

# Every folder that holds sources, and the folders above it: each one below a layer has a level
# among its siblings, and a folder holding two or more has an order for them.
set(folders "")
foreach(rel IN LISTS sources)
    get_filename_component(folder "${rel}" DIRECTORY)
    while(NOT folder STREQUAL "" AND NOT folder IN_LIST folders)
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
list(SORT folders)
foreach(folder IN LISTS folders)
    get_filename_component(parent "${folder}" DIRECTORY)
    if(NOT parent STREQUAL "")
        list(APPEND "children_${parent}" "${folder}")
        if(parent IN_LIST ordered_folders AND NOT DEFINED "rank_${folder}")
            set(violations ${violations} "${folder}: the folder has no level in ${parent}")
        endif()
    endif()
endforeach()
foreach(parent IN LISTS ordered_folders)
    foreach(level IN LISTS levels_${parent})
        string(REPLACE "," ";" level_folders "${level}")
        foreach(folder IN LISTS level_folders)
            if(NOT "${parent}/${folder}" IN_LIST folders)
                set(violations ${violations} "${parent}/${folder}: a level names a folder without sources")
            endif()
        endforeach()
    endforeach()
endforeach()
foreach(folder IN LISTS folders)
    list(LENGTH "children_${folder}" child_count)
    if(child_count GREATER 1 AND NOT folder IN_LIST ordered_folders)
        list(JOIN "children_${folder}" ", " shown)
        set(violations ${violations} "${folder}: its folders have no order (${shown})")
    endif()
endforeach()

set(used_allowed_includes "")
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

    get_filename_component(own_folder "${rel}" DIRECTORY)
    string(REPLACE "/" ";" own_parts "${own_folder}")
    list(LENGTH own_parts own_depth)

    file(STRINGS "${SOURCE_DIR}/${rel}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^/<>\"]+)/([^<>\"]*)")
            set(included_layer "${CMAKE_MATCH_1}")
            set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            list(FIND layers "${included_layer}" included_rank)
            if("${rel}|${header}" IN_LIST allowed_includes)
                list(APPEND used_allowed_includes "${rel}|${header}")
            elseif(included_rank GREATER own_rank)
                # The order of the layers.
                report("${rel}" "${line}" "${own_layer} -> ${included_layer} goes up a layer")
            elseif(included_layer STREQUAL own_layer)
                # The order of the folders, below the deepest folder that holds both.
                get_filename_component(header_folder "${header}" DIRECTORY)
                string(REPLACE "/" ";" header_parts "${header_folder}")
                list(LENGTH header_parts header_depth)
                set(parent "${own_layer}")
                set(depth 1)
                while(depth LESS own_depth AND depth LESS header_depth)
                    list(GET own_parts ${depth} own_part)
                    list(GET header_parts ${depth} header_part)
                    if(NOT own_part STREQUAL header_part)
                        break()
                    endif()
                    string(APPEND parent "/${own_part}")
                    math(EXPR depth "${depth} + 1")
                endwhile()
                if(depth LESS header_depth)
                    list(GET header_parts ${depth} header_part)
                    if(depth EQUAL own_depth)
                        report("${rel}" "${line}"
                               "${parent} -> ${parent}/${header_part} goes down into a folder of its own")
                    elseif(parent IN_LIST ordered_folders
                           AND DEFINED "rank_${parent}/${own_part}"
                           AND DEFINED "rank_${parent}/${header_part}"
                           AND NOT "${rank_${parent}/${header_part}}" LESS "${rank_${parent}/${own_part}}")
                        report("${rel}" "${line}"
                               "${parent}/${own_part} -> ${parent}/${header_part} is not a lower level")
                    endif()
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
foreach(allowed IN LISTS allowed_includes)
    if(NOT allowed IN_LIST used_allowed_includes)
        set(violations ${violations} "${allowed}: an accepted include that no longer occurs")
    endif()
endforeach()
if(violations)
    list(JOIN violations "\n  " text)
    list(JOIN layers " < " order)
    set(orders "")
    foreach(parent IN LISTS ordered_folders)
        list(JOIN levels_${parent} " < " levels)
        string(APPEND orders "\n  ${parent}: ${levels}")
    endforeach()
    message(FATAL_ERROR "Layering violations:\n  ${text}\nThe layers from the bottom: ${order}; "
                        "the folders from the bottom:${orders}")
endif()
list(LENGTH sources count)
list(LENGTH folders folder_count)
message(STATUS "layering: ${count} files in ${folder_count} folders checked, no violations")
