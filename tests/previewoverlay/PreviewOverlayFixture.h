// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QString>

#include "App/AppContentMemos.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "store/StoreFixture.h"

class QTextEdit;

namespace mopsel::test {

// A real store on a temporary database whose content memos are the program's own, with the
// preview's services around it on an injected screen frame.
class PreviewOverlayFixture : public StoreFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The services on a visible frame of this size (1440 x 875 unless a test changes it).
    PreviewServices services();

    ClipboardItem addText(const QString &text);
    ClipboardItem addRtf(const QByteArray &rtf, const QString &plain);
    ClipboardItem addImage(int width, int height);
    // An item value that is not stored: the type and content as given, the id as given.
    static ClipboardItem item(ItemType type, const QString &content, qint64 id = 9000);
    // A file item naming one new file of that name with those bytes.
    ClipboardItem fileItem(const QString &name, const QByteArray &bytes);

    // A one-page PDF whose page dictionary carries these extra entries, on a 200 x 100 media box.
    static QByteArray pdf(const QByteArray &pageEntries);
    // An H.264 file made by ffmpeg; nothing when ffmpeg is missing or fails.
    std::optional<QString> video(const QString &name, const QString &size,
                                 const QString &rotation = {});
    // An RTF document of runs: each pair is a text and its colour ("" for none).
    static QByteArray rtf(const QList<std::pair<QString, QString>> &runs);
    // Checks that every run of the view's text has the colour of the highlight range it lies in,
    // in the view's appearance, and that text outside the ranges keeps the default colour.
    static void expectHighlighted(const QTextEdit &view,
                                  const QList<CodeHighlighter::Range> &ranges);

    QRectF m_frame { 0, 0, 1440, 875 };
    PreviewMemos m_previewMemos;
    ImageInfoMemo m_imageInfo;
    QRCodeService m_barcodes;
    std::unique_ptr<FileThumbnailService> m_fileThumbnails;
    std::unique_ptr<ThumbnailService> m_thumbnails;
    std::unique_ptr<PreviewWorkers> m_workers;
    std::unique_ptr<PreviewClipboard> m_clipboard;
    std::unique_ptr<AppContentMemos> m_contentMemos;
    QList<ClipboardItem> m_opened;
    // The web pages the content asked for, oldest first.
    struct WebViewRequest
    {
        QString urlString;
        WebViewBindings bindings;
        QPointer<QWidget> page;
    };
    QList<WebViewRequest> m_webViews;
};

} // namespace mopsel::test
