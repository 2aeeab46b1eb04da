// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QThreadPool;

namespace mopsel {

// The preview of a ".csv" or ".tsv" file: its first row as a header and at most 200 data rows in
// a grid that scrolls both ways, a spinner while the file is read and split on the previews'
// pool, and a message when the file gives no table. Rows keep the number of fields their line
// had. A new path keeps the shown table until its own result replaces it; a result for a path no
// longer shown is dropped. GUI thread only.
class CSVTableView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSVTableView)

public:
    static constexpr qsizetype kRowLimit = 200;

    struct Table
    {
        QStringList header;
        QList<QStringList> rows;
        bool truncated = false;
    };

    CSVTableView(const QString &path, QThreadPool &pool, QWidget *parent = nullptr);
    ~CSVTableView() override;

    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    const Table &table() const { return m_table; }
    // The grid while a table is shown, else null.
    QWidget *grid() const { return m_grid; }

    // Splits a text into rows of fields. A double quote anywhere in a field starts a quoted
    // stretch, in which delimiters and line breaks are kept and a doubled quote is one quote;
    // blank lines give no row. Works on user-perceived characters, so CR LF is one line end.
    // Pure, never fails; any thread.
    static QList<QStringList> parse(const QString &text, QChar delimiter);
    // The whole load of a path: read, split at tabs for ".tsv" (any case) else at commas, the
    // first row taken as the header and the data rows cut at kRowLimit. Nothing when the file
    // cannot be read or gives no row. Any thread.
    static std::optional<Table> load(const QString &path);

Q_SIGNALS:
    // A load ended and its outcome is shown.
    void loadFinished();

private:
    struct Outcome
    {
        QString path;
        quint64 generation = 0;
        std::optional<Table> table;
    };

    void startLoad();
    void onLoaded();
    void showState();

    QString m_path;
    QThreadPool &m_pool;
    Table m_table;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QWidget *m_content = nullptr;
    QWidget *m_grid = nullptr;
    QFutureWatcher<Outcome> m_watcher;
};

} // namespace mopsel
