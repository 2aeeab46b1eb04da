// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QTextBrowser>

namespace mopsel {

// A read-only, selectable text view for previews. It never loads a resource (image, style sheet,
// file) and never follows a link itself: a clicked link only comes out as anchorClicked(), for
// the owner to decide. In fitted mode it has no scroll bars and is exactly as tall as its text at
// the width it is given, so that the area around it scrolls. GUI thread only.
class ReadOnlyTextView final : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadOnlyTextView)

public:
    explicit ReadOnlyTextView(QWidget *parent = nullptr);
    ~ReadOnlyTextView() override;

    void setFitted(bool fitted);
    // Space between the view's edges and its text.
    void setInsets(const QMargins &insets);

    // A document that loads no resource, to be filled and then shown with setContent(). Filling
    // it before it is shown spares a layout pass per change.
    static std::unique_ptr<QTextDocument> newDocument();
    void setContent(std::unique_ptr<QTextDocument> document);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void fitHeight();

    bool m_fitted = false;
};

} // namespace mopsel
