# SPDX-License-Identifier: GPL-3.0-or-later
# Image edits and saving images: the store's image edits (ImageEdits) with the workers and their
# prompts and the writer of edited images, the saving of images with its panels, and the
# interfaces of the image service and the panels they use.
find_package(Qt6 6.4 REQUIRED COMPONENTS Concurrent)

target_sources(mopsel_core PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageStoreServices.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageEdits.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageEdits.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageEditWorkers.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageEditWorkers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageSaver.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageSaver.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageWriteQueue.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageWriteQueue.cpp
)
target_link_libraries(mopsel_core PRIVATE Qt6::Concurrent)
