# SPDX-License-Identifier: GPL-3.0-or-later
# The parsers' fuzz functions, shared by the libFuzzer targets (fuzz/) and the corpus replay test
# (tests/fuzzcorpus/). Each entry of MOPSEL_FUZZ_TARGETS is "name:function"; its corpus is
# tests/data/fuzz/<name> and its dictionary, where the format has keywords, fuzz/dict/<name>.dict.
set(MOPSEL_FUZZ_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FuzzTargets.h
    ${CMAKE_CURRENT_LIST_DIR}/FuzzCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupArchiveTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupDatabaseTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipboardTargets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColorTextTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CSVTableTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpResponseTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageExifTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageFileTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JSONDocumentTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkImageTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkPageTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkTextTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkdownTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaMetadataTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PropertyListTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsImportTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThumbnailCacheTarget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateFeedTarget.cpp
    # The parsers of the previews, compiled in rather than linking the whole interface layer.
    ${PROJECT_SOURCE_DIR}/src/UI/OverlayWindow/FilePreviews/FileTextLoader.cpp
    ${PROJECT_SOURCE_DIR}/src/UI/OverlayWindow/FilePreviews/MarkdownRenderer.cpp
    ${PROJECT_SOURCE_DIR}/src/UI/OverlayWindow/RichPreviews/JSONNode.cpp
    ${PROJECT_SOURCE_DIR}/src/UI/OverlayWindow/RichPreviews/JSONTreeModel.h
    ${PROJECT_SOURCE_DIR}/src/UI/OverlayWindow/RichPreviews/JSONTreeModel.cpp)
set(MOPSEL_FUZZ_TARGETS
    backup_archive:backupArchive
    backup_database:backupDatabase
    clipboard_html:clipboardHtml
    clipboard_image:clipboardImage
    color_text:colorText
    csv_table:csvTable
    desktop_entry:desktopEntry
    http_response:httpResponse
    image_exif:imageExif
    image_file:imageFile
    json_document:jsonDocument
    link_image:linkImage
    link_page:linkPage
    link_text:linkText
    markdown:markdown
    media_metadata:mediaMetadata
    property_list:propertyList
    settings_import:settingsImport
    thumbnail_cache:thumbnailCache
    update_feed:updateFeed
    uri_list:uriList)
# What the functions call into. The corpus replay test links the layer libraries and the
# modules' parser libraries as the program does.
set(MOPSEL_FUZZ_TARGET_LIBRARIES
    mopsel_services mopsel_core mopsel_archive mopsel_linkpage mopsel_markdown
    mopsel_metadata mopsel_platform_x11 PkgConfig::LIBZIP mopsel_libcrypto)
# The clipboard targets read through the tests' clipboard in memory (tests/support).
set(MOPSEL_FUZZ_TARGET_INCLUDE_DIRS "${PROJECT_SOURCE_DIR}/tests")
# The fuzzers compile just the parsers and what they call into themselves instead, so that all of
# it is instrumented and a fuzz build does not build the whole program with the sanitizers.
set(src "${PROJECT_SOURCE_DIR}/src")
set(MOPSEL_FUZZ_PARSER_SOURCES
    ${src}/Core/Content/ColorText.cpp
    ${src}/Core/Content/CSVReader.cpp
    ${src}/Core/Content/DecoderGuard.cpp
    ${src}/Core/Content/MusicMetadataService.cpp
    ${src}/Core/Content/PropertyList.cpp
    ${src}/Core/Content/SvgGuard.cpp
    ${src}/Core/Localization/ChineseConversion.cpp
    ${src}/Core/Localization/L10n.cpp
    ${src}/Core/Localization/LanguageGeneration.cpp
    ${src}/Core/Model/Color.cpp
    ${src}/Core/Model/ContentHash.cpp
    ${src}/Core/Model/ContentHasher.cpp
    ${src}/Core/Model/FilePaths.cpp
    ${src}/Core/Model/HeldContent.cpp
    ${src}/Core/Model/HotkeyCombo.cpp
    ${src}/Core/Model/ItemType.cpp
    ${src}/Core/Model/TextUtils.cpp
    ${src}/Core/Model/URLCleaner.cpp
    ${src}/Core/Monitor/ClipboardMonitor.cpp
    ${src}/Core/Panel/SearchText.cpp
    ${src}/Core/Recognition/ContentRecognition.cpp
    ${src}/Core/RichText/RichText.cpp
    ${src}/Core/RichText/RtfReader.cpp
    ${src}/Core/RichText/RtfTokenizer.cpp
    ${src}/Core/RichText/RtfWriter.cpp
    ${src}/Core/Settings/AppSettings.cpp
    ${src}/Core/Settings/DesktopAppearance.cpp
    ${src}/Core/Settings/LoginItem.cpp
    ${src}/Core/Settings/SettingsJson.cpp
    ${src}/Core/Storage/Connection.cpp
    ${src}/Core/Storage/Statement.cpp
    ${src}/Core/Storage/StorageError.cpp
    ${src}/Core/Storage/StorageSnapshots.cpp
    ${src}/Core/Storage/StorageSupport.cpp
    ${src}/Core/Storage/Transaction.cpp
    ${src}/Core/Support/DebugFileLog.cpp
    ${src}/Core/Support/FileKind.cpp
    ${src}/Core/Support/Logging.cpp
    ${src}/Core/Support/RuntimeModule.cpp
    ${src}/Platform/X11/DesktopEntryIndex.cpp
    ${src}/Services/Backup/BackupErrorValues.cpp
    ${src}/Services/Backup/LibzipReader.cpp
    ${src}/Services/Highlighting/CodeHighlighter.cpp
    ${src}/Services/Metadata/ExifReader.cpp
    ${src}/Services/Images/ImageFileReader.cpp
    ${src}/Services/Metadata/ImageInfo.cpp
    ${src}/Services/Metadata/MovieHeader.cpp
    ${src}/Services/Recognition/RecognitionModule.cpp
    ${src}/Services/ImageEditing/CutoutModule.cpp
    ${src}/Services/LinkPreview/HtmlHeadReader.cpp
    ${src}/Services/LinkPreview/LinkHttpClient.cpp
    ${src}/Services/LinkPreview/LinkPreviewCache.cpp
    ${src}/Services/LinkPreview/PageHeadParser.cpp
    ${src}/Services/Update/FeedSignature.cpp
    ${src}/Services/Update/UpdateFeed.cpp
    ${src}/UI/OverlayWindow/FilePreviews/CmarkInlineParser.cpp)
