// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QTextBrowser>

#include "Core/Model/DynamicColor.h"

class QTextDocument;

namespace mopsel {

class Workspace;

// A rich-text item's RTF attachment, read once and shown read-only (selectable, not editable)
// with its own fonts and colours, on a dark or light paper chosen from the colours the text
// itself carries, else from the application's appearance. Runs without a colour of their own are
// drawn in the paper's ink. Links open only when they are web or mail addresses. GUI thread only.
class RTFDocumentView final : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RTFDocumentView)

public:
    enum class Paper {
        dark,
        light,
    };

    // An empty path shows an empty document (the caller found the file is not one to read).
    RTFDocumentView(const QString &path, Appearance appearance, Workspace &workspace,
                    QWidget *parent = nullptr);
    ~RTFDocumentView() override;

    Paper paper() const { return m_paper; }
    static QColor paperColor(Paper paper);
    static QColor inkColor(Paper paper);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    // The mean luminance (0.299 R + 0.587 G + 0.114 B) of the text's explicit foreground colours,
    // weighted by the UTF-16 length of their runs; nothing for an empty text or when less than a
    // fifth of it is coloured.
    static std::optional<double> dominantTextLuminance(const QTextDocument &document);

    Paper m_paper = Paper::light;
};

} // namespace mopsel
