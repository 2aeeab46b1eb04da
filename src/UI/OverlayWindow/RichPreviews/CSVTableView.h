// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Core/Content/CSVReader.h"

class QThreadPool;

namespace mopsel {

// The preview of a ".csv" or ".tsv" file: its first row as a header and at most 200 data rows in
// a grid that scrolls both ways, a spinner while the file is read and split on the previews'
// pool, and a message when the file gives no table. Rows keep the number of fields their line
// had, up to CSVReader's bound. A new path keeps the shown table until its own result replaces
// it; a result for a path no longer shown is dropped. GUI thread only.
class CSVTableView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSVTableView)

public:
    static constexpr qsizetype kRowLimit = CSVReader::kRowLimit;
    using Table = CSVReader::Table;

    CSVTableView(const QString &path, QThreadPool &pool, QWidget *parent = nullptr);
    ~CSVTableView() override;

    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    const Table &table() const { return m_table; }
    // The grid while a table is shown, else null.
    QWidget *grid() const { return m_grid; }

    // The whole load of a path: read, and split by CSVReader at tabs for ".tsv" (any case) else
    // at commas. Nothing when the file cannot be read or gives no row. Any thread.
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
