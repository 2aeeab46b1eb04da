// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace mopsel {

// A PDF file, all pages one under the other, each as wide as the view. The view holds one
// document, opened again only when the path changes. A path that is no regular file, or a file
// that does not open, leaves the view empty and is not tried again until the path changes. GUI
// thread only.
class PDFPreviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFPreviewView)

public:
    explicit PDFPreviewView(const QString &path, QWidget *parent = nullptr);
    ~PDFPreviewView() override;

    // Brings the view in line with the path; the same path leaves everything as it is.
    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    // The open document; null while the file could not be opened.
    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }
    // How many times a file was opened, for tests.
    int loadCount() const { return m_loadCount; }

private:
    void open();

    QString m_path;
    QPdfView *m_view = nullptr;
    QPdfDocument *m_document = nullptr;
    int m_loadCount = 0;
};

} // namespace mopsel
