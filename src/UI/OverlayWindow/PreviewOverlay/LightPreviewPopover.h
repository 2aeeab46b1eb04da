// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QWidget>

#include "Core/Model/ClipboardItem.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

class QVBoxLayout;

namespace mopsel {

class PreviewMemos;

// The small read-only preview of one light item, the content of the popover beside its card. It
// is as large as its content needs: a light image framed at its light size with 10 around it, or
// a text at the size measured for it (a colour's chip and a JSON text at 460 x 380). Of a text
// too long to be read on the spot it is given the start (ClipboardItem::contentIsHead) and
// counts the rest where it lies, so a copied log of 200 MiB is never read whole for it. An image
// plays at once when it is a GIF; any other image is decoded on the previews' pool (with the
// decoder's limits), a small busy bar showing meanwhile. A text shows at once as plain text, at
// most its first 3000 characters; the pool then tells whether it is JSON (the tree) or code (its
// first 3000 characters highlighted), and counts what was cut for the overflow note. Results of
// a popover that is gone are dropped. Texts are only ever shown as plain text. GUI thread only.
class LightPreviewPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LightPreviewPopover)

public:
    // What the popover shows now.
    enum class Body {
        animatedImage,
        image,
        spinner,
        colorChip,
        jsonTree,
        text,
    };

    // Characters shown of a text (and highlighted when it is code).
    static constexpr qsizetype kShownCharacters = 3000;
    // Characters measured for a text's size.
    static constexpr qsizetype kMeasuredCharacters = 8000;
    // What is read of a stored text too long to be read whole on the spot: its first 64 KiB,
    // more than the characters measured in any script.
    static constexpr qsizetype kReadBytes = 64 * 1024;
    // Around the light image's frame, on every side.
    static constexpr int kImagePadding = 10;
    // Inside the text's scroll area, on every side; the measure leaves room for it.
    static constexpr int kTextInset = 14;
    static constexpr qreal kTextPixelSize = 15;
    static constexpr qreal kTextLineSpacing = 4;
    static constexpr qreal kCodePixelSize = 12.5;
    static constexpr qreal kCodeLineSpacing = 2;
    static constexpr QSize kMinimumTextSize { 260, 120 };
    static constexpr QSize kMaximumTextSize { 620, 560 };
    static constexpr QSize kChipOrJSONSize { 460, 380 };

    LightPreviewPopover(const ClipboardItem &item, const PreviewServices &services,
                        QWidget *parent = nullptr);
    ~LightPreviewPopover() override;

    const ClipboardItem &item() const { return m_item; }

    // The popover's size for a text, memoised in the previews' memos (one entry, the text
    // measured last). Two texts of the same UTF-8 length that begin with the same 64 characters
    // share one size.
    static QSize contentSize(const QString &text, PreviewMemos &memos);
    // The first 3000 characters of a text, or the whole text.
    static QString clipped(const QString &text);
    // The overflow note's words for `count` characters cut off, in the interface language.
    static QString overflowText(qsizetype count);

    // The image case: the item is no text and has a light image size.
    bool isImageCase() const { return m_lightImageSize.has_value(); }
    Body body() const { return m_body; }
    QWidget *bodyWidget() const { return m_bodyWidget; }
    // The overflow note's row; null while there is none.
    QWidget *overflowNote() const { return m_overflowNote; }

    const std::optional<ColorChipPreview::Color> &colorChip() const { return m_colorChip; }
    const JSONNode::Ptr &jsonRoot() const { return m_jsonRoot; }
    const std::optional<PreviewOverlay::CodeDisplay> &codeDisplay() const { return m_codeDisplay; }
    const std::optional<QImage> &image() const { return m_image; }
    qsizetype overflowCount() const { return m_overflowCount; }
    // Whether the pool still works for this popover.
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

Q_SIGNALS:
    // The body was built again from a result of the pool.
    void contentChanged();

private:
    struct TextResult
    {
        JSONNode::Ptr jsonRoot;
        std::optional<PreviewOverlay::CodeDisplay> codeDisplay;
        qsizetype overflowCount = 0;
    };

    static QSize computeContentSize(const QString &text);
    static TextResult analyse(const QString &content);
    // The analysis of the start of a longer text (contentIsHead): no JSON tree, which would need
    // the whole, and the note counting the `wholeCharacters` of the whole text (Unicode scalar
    // values) beyond those shown; the start's own when the whole's are not known.
    static TextResult analyseStart(const QString &start, std::optional<qsizetype> wholeCharacters);
    void startLoad();
    void showBody();
    QWidget *imageBody();
    QWidget *textBody();
    QWidget *plainTextBody();
    QWidget *makeOverflowNote(QWidget *parent);

    ClipboardItem m_item;
    PreviewServices m_services;
    std::optional<QSizeF> m_lightImageSize;
    QSize m_size;

    std::optional<ColorChipPreview::Color> m_colorChip;
    JSONNode::Ptr m_jsonRoot;
    std::optional<PreviewOverlay::CodeDisplay> m_codeDisplay;
    std::optional<QImage> m_image;
    qsizetype m_overflowCount = 0;
    bool m_loading = false;

    Body m_body = Body::text;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_bodyWidget = nullptr;
    QWidget *m_overflowNote = nullptr;
    QFutureWatcher<std::optional<QImage>> m_imageWatcher;
    QFutureWatcher<TextResult> m_textWatcher;
};

} // namespace mopsel
