// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QTextBrowser>

namespace mopsel {

// A read-only, selectable text view for previews, with no scroll bars of its own: it is exactly
// as tall as its text at the width it is given, so that the area around it scrolls. A long text
// is laid out in steps, and the view grows with each step. It never
// loads a resource (image, style sheet, file) and never follows a link itself: a clicked link
// only comes out as anchorClicked(), for the owner to decide. GUI thread only.
class ReadOnlyTextView final : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadOnlyTextView)

public:
    // A document that loads no resource, to be filled and then handed to the constructor.
    // Filling it before it is shown spares a layout pass per change.
    static std::unique_ptr<QTextDocument> newDocument();

    // The document is shown from the first resize on, which carries the width the layout gives:
    // laying a long text out for the default width first would be wasted.
    explicit ReadOnlyTextView(std::unique_ptr<QTextDocument> document, QWidget *parent = nullptr);
    ~ReadOnlyTextView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void fitHeight(qreal textHeight);

    std::unique_ptr<QTextDocument> m_pending;
};

} // namespace mopsel
