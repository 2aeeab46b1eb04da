// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Content/CSVReader.h"
#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Loads a delimited text file on a thread pool and shows it as a spinner, a message or a scrolling
// table. The constructor and setPath start a load; its outcome comes back through the future
// watcher to the GUI thread, where stale results are dropped and the content widget is rebuilt
// from the stored table. For a table, a model exposes rows of unequal length, a delegate measures
// and paints their cells, and the grid fixes itself to the sum of those sizes, leaving scrolling
// to the area around it. Load numbers tie each outcome to the request that started it.
constexpr qreal kCellTextSize = 12;
constexpr qreal kTableNoteSize = 11;
constexpr int kCellPaddingX = 10;
constexpr int kHeaderPaddingY = 6;
constexpr int kRowPaddingY = 5;
constexpr int kGridMargin = 12;
constexpr qreal kOutlineRadius = 6;
constexpr int kNoteBottom = 10;

// The header is row 0; each row has as many cells as its line had fields.
class RaggedRowsModel final : public QAbstractTableModel
{
public:
    // Header and data rows are joined into one list, so the view needs no header widget and header
    // cells are measured together with the data below them.
    RaggedRowsModel(const CSVTableView::Table &table, QObject *parent)
        : QAbstractTableModel(parent)
    {
        // Without a header nothing is put in front, and row 0 is then the first data row;
        // m_hasHeader keeps the two cases apart.
        if (!table.header.isEmpty())
            m_rows.append(table.header);
        m_hasHeader = !table.header.isEmpty();
        m_rows.append(table.rows);
        // The widest row sets the column count: rows of 3, 5 and 2 fields give 5 columns, and the
        // shorter ones end in missing cells.
        for (const QStringList &row : std::as_const(m_rows))
            m_columns = std::max(m_columns, int(row.size()));
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // A table has no child rows, so a valid parent has to answer 0.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !hasCell(index))
            return {};
        return m_rows.at(index.row()).at(index.column());
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return hasCell(index) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    // Tells a missing cell from an empty one. In a 5-column grid a row of 2 fields has cells in
    // columns 0 and 1 even if their text is empty, and none in columns 2 to 4. Reading the row's
    // list without this check would run past its end.
    bool hasCell(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < m_rows.size()
            && index.column() < m_rows.at(index.row()).size();
    }
    bool isHeader(int row) const { return m_hasHeader && row == 0; }
    // The data row's index, the first data row being 0.
    int dataIndex(int row) const { return m_hasHeader ? row - 1 : row; }

private:
    QList<QStringList> m_rows;
    bool m_hasHeader = false;
    int m_columns = 0;
};

// Cells drawn as plain text with their padding and tier; missing cells are left bare.
class CellDelegate final : public QStyledItemDelegate
{
public:
    // The model and the view are held by reference, so both have to outlive the delegate's
    // painting; the grid owns the model and is the delegate's parent.
    CellDelegate(const RaggedRowsModel &model, QWidget *view)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_view(*view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!m_model.hasCell(index))
            return;
        // Stripes follow the data index, not the grid row, so they look the same with or without a
        // header: data rows 1, 3 and 5 are tinted, which are grid rows 2, 4 and 6 under a header.
        const bool header = m_model.isHeader(index.row());
        if (header)
            painter->fillRect(option.rect, DynamicColors::resolved(ChromeGray::border(), m_view));
        else if (m_model.dataIndex(index.row()) % 2 == 1)
            painter->fillRect(option.rect, DynamicColors::resolved(ChromeGray::sunken(), m_view));
        painter->setFont(font(header));
        painter->setPen(m_view.palette().color(QPalette::Text));
        // Font and padding must match those in sizeHint, or the text no longer fits the cell that
        // was measured for it.
        const int padY = header ? kHeaderPaddingY : kRowPaddingY;
        painter->drawText(option.rect.adjusted(kCellPaddingX, padY, -kCellPaddingX, -padY),
                          Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // A missing cell asks for no room, so it widens neither its column nor its row.
        if (!m_model.hasCell(index))
            return { 0, 0 };
        const bool header = m_model.isHeader(index.row());
        const QFontMetrics metrics(font(header));
        // The box is large enough that a line is not wrapped for width, while line breaks inside a
        // field still add height.
        const QRect text = metrics.boundingRect(QRect(0, 0, 1 << 24, 1 << 24),
                                                Qt::AlignLeft | Qt::AlignTop,
                                                index.data().toString());
        const int padY = header ? kHeaderPaddingY : kRowPaddingY;
        // An empty field is still one text line high. A data cell with text 50 wide and 15 high,
        // in a font no taller than that, asks for 70 by 25; a header cell of the same text size
        // asks for 70 by 27.
        return { text.width() + 2 * kCellPaddingX, std::max(text.height(), metrics.height()) + 2 * padY };
    }

private:
    static QFont font(bool header)
    {
        return Fonts::system(kCellTextSize, header ? QFont::DemiBold : QFont::Normal);
    }

    const RaggedRowsModel &m_model;
    const QWidget &m_view;
};

// The grid's outline, drawn over the cells.
class Outline final : public QWidget
{
public:
    explicit Outline(QWidget *parent)
        : QWidget(parent)
    {
        // The outline lies over the whole grid and would otherwise catch the mouse events meant
        // for what is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DynamicColors::resolved(ChromeGray::interactive(), *this), 1));
        // The half-pixel inset centres the 1-wide pen on pixels, so the line stays sharp and
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kOutlineRadius,
                                kOutlineRadius);
    }
};

// The grid at the size of its cells: the scroll area around it does the scrolling.
class Grid final : public QTableView
{
public:
    Grid(const CSVTableView::Table &table, QWidget *parent)
        : QTableView(parent)
        , m_model(table, this)
    {
        setObjectName(QStringLiteral("csvGrid"));
        setModel(&m_model);
        setItemDelegate(new CellDelegate(m_model, this));
        horizontalHeader()->hide();
        verticalHeader()->hide();
        // The style's minimum section size would otherwise stretch columns and rows beyond what
        // their cells ask for.
        horizontalHeader()->setMinimumSectionSize(0);
        verticalHeader()->setMinimumSectionSize(0);
        setShowGrid(false);
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // Measuring needs the model, the delegate, the section minimums and the hidden grid lines
        // in place, so this comes after them.
        resizeColumnsToContents();
        resizeRowsToContents();
        int width = 0;
        for (int column = 0; column < m_model.columnCount({}); ++column)
            width += columnWidth(column);
        int height = 0;
        for (int row = 0; row < m_model.rowCount({}); ++row)
            height += rowHeight(row);
        // Columns of 70, 90 and 40 give a width of 200. With each cell inside the fixed size, the
        // table has nothing to scroll itself.
        setFixedSize(width, height);
        auto *outline = new Outline(this);
        outline->setGeometry(0, 0, width, height);
        outline->raise();
    }

private:
    RaggedRowsModel m_model;
};

} // namespace

CSVTableView::CSVTableView(const QString &path, QThreadPool &pool, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_pool(pool)
{
    setObjectName(QStringLiteral("csvTable"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Connected before the first load starts, so a quick finish cannot be missed.
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &CSVTableView::onLoaded);
    showState();
    startLoad();
}

CSVTableView::~CSVTableView() = default;

void CSVTableView::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    startLoad();
}

// Runs on a pool thread, so it is static and works from its argument alone.
std::optional<CSVTableView::Table> CSVTableView::load(const QString &path)
{
    const std::optional<QString> text = FileTextLoader::load(path);
    if (!text)
        return std::nullopt;
    // The last suffix decides, in any case: "a.TSV" splits at tabs, "a.tsv.csv" at commas.
    const QChar delimiter = QFileInfo(path).suffix().toLower() == u"tsv" ? u'\t' : u',';
    return CSVReader::table(*text, delimiter);
}

void CSVTableView::startLoad()
{
    const quint64 generation = ++m_generation;
    // The task works on copies of the path and number and does not capture the view, so the view
    // may go away while the file is still being read. A new load does not stop an earlier one; its
    // outcome is simply no longer watched.
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [path = m_path, generation] {
        return Outcome { path, generation, load(path) };
    }));
}

void CSVTableView::onLoaded()
{
    // A future can finish without holding a result, and asking it for one would then be an error.
    if (m_watcher.future().resultCount() == 0)
        return;
    Outcome outcome = m_watcher.result();
    // The path alone is not enough: going from A to B and back to A makes loads 1, 2 and 3, and
    // load 1 has the right path but an outdated number.
    if (outcome.generation != m_generation || outcome.path != m_path)
        return;
    if (outcome.table)
        m_table = std::move(*outcome.table);
    m_loaded = true;
    showState();
    Q_EMIT loadFinished();
}

void CSVTableView::showState()
{
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Deleting the content also takes it out of the layout and destroys the grid inside it, so
    // both pointers are cleared before anything new is built.
    delete m_content;
    m_content = nullptr;
    m_grid = nullptr;
    // m_loaded is not reset by a new path, so the spinner belongs to the first load and later ones
    // replace the content when they arrive.
    if (!m_loaded) {
        auto *busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("csvSpinner"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(120);
        m_content = busy;
        column->addWidget(busy, 0, Qt::AlignCenter);
    } else if (m_table.header.isEmpty() && m_table.rows.isEmpty()) {
        auto *message = new QLabel(L10n::text({ .en = u"Failed to parse table", .zh = u"無法解析表格" }),
                                   this);
        message->setObjectName(QStringLiteral("csvMessage"));
        message->setTextFormat(Qt::PlainText);
        QPalette colours = message->palette();
        colours.setColor(QPalette::WindowText,
                         DynamicColors::resolved(DynamicColors::secondaryText(), *this));
        message->setPalette(colours);
        m_content = message;
        column->addWidget(message, 1, Qt::AlignCenter);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("csvScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The inner widget grows with the viewport; the top-left alignments keep a small table in
        // the corner instead of letting it drift to the centre.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        PreviewScrollBars::apply(*scroll);
        auto *inner = new QWidget(scroll->viewport());
        inner->setAutoFillBackground(false);
        auto *stack = new QVBoxLayout(inner);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // The margin sits inside the scrolled content, so it moves with the grid.
        auto *framed = new QWidget(inner);
        auto *margin = new QVBoxLayout(framed);
        margin->setContentsMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin);
        auto *grid = new Grid(m_table, framed);
        margin->addWidget(grid, 0, Qt::AlignTop | Qt::AlignLeft);
        stack->addWidget(framed, 0, Qt::AlignTop | Qt::AlignLeft);
        // With a limit of 200 the English note reads "(Showing first 200 rows)". It is stacked
        // under the grid and scrolls with it.
        if (m_table.truncated) {
            auto *note = new QLabel(
                L10n::text({ .en = u"(Showing first ", .zh = u"（僅顯示前 " })
                    + QString::number(kRowLimit) + L10n::text({ .en = u" rows)", .zh = u" 列）" }),
                inner);
            note->setObjectName(QStringLiteral("csvNote"));
            note->setTextFormat(Qt::PlainText);
            note->setFont(Fonts::system(kTableNoteSize));
            QPalette colours = note->palette();
            colours.setColor(QPalette::WindowText,
                             DynamicColors::resolved(DynamicColors::secondaryText(), *this));
            note->setPalette(colours);
            note->setContentsMargins(kGridMargin, 0, 0, kNoteBottom);
            stack->addWidget(note, 0, Qt::AlignLeft);
        }
        scroll->setWidget(inner);
        m_grid = grid;
        m_content = scroll;
        column->addWidget(scroll, 1);
    }
    // A rebuild can happen while the view is on screen, where a new child starts out hidden.
    m_content->show();
}

} // namespace mopsel
