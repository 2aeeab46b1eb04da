// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/BackupSettingsView.h"

#include <array>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "Core/Localization/DateFormat.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ImageStoreServices.h"
#include "Core/Store/Workspace.h"
#include "Services/Backup/BackupService.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Alert.h"
#include "UI/Shared/ClearHistoryAlert.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/SwitchButton.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

using L10n::text;

// One entry of a picker: the number that is stored in the settings and the label shown for it. The
// value becomes the item data, which is how a choice is read back and a stored number is found
// again.
struct Option
{
    qint64 value;
    L10n::Literal label;
};

constexpr std::array<Option, 4> maxItemsOptions { {
    { 100, { .en = u"100 items", .zh = u"100 筆" } },
    { 500, { .en = u"500 items", .zh = u"500 筆" } },
    { 1000, { .en = u"1,000 items", .zh = u"1,000 筆" } },
    { 5000, { .en = u"5,000 items", .zh = u"5,000 筆" } },
} };

// The values are days, so "1 week" is stored as 7. Forever is stored as 0 and is a regular entry
// that findData() can match, not a missing value.
constexpr std::array<Option, 5> keepForOptions { {
    { 0, { .en = u"Forever", .zh = u"不限" } },
    { 1, { .en = u"1 day", .zh = u"1 天" } },
    { 7, { .en = u"1 week", .zh = u"1 週" } },
    { 30, { .en = u"1 month", .zh = u"1 個月" } },
    { 365, { .en = u"1 year", .zh = u"1 年" } },
} };

constexpr std::array<Option, 4> keepOptions { {
    { 3, { .en = u"3 backups", .zh = u"3 份" } },
    { 7, { .en = u"7 backups", .zh = u"7 份" } },
    { 14, { .en = u"14 backups", .zh = u"14 份" } },
    { 30, { .en = u"30 backups", .zh = u"30 份" } },
} };

// The sound of a finished manual export or restore.
const QString finishedSound = QStringLiteral("mopsel-save");

// The status line uses green for success and red for failure. The red is also the title colour of
// destructive buttons.
const QColor statusGreen(0x2E, 0xA0, 0x43);
const QColor statusRed(0xE0, 0x3C, 0x31);

// N is deduced from the table, so the same function serves tables of four and of five entries. The
// box is made without a parent and gets one when it is placed in a row.
template<std::size_t N>
QComboBox *picker(const std::array<Option, N> &options, qint64 current)
{
    auto *box = new QComboBox;
    for (const Option &option : options)
        box->addItem(text(option.label), option.value);
    // A stored value that no option names shows no option marked, and stays stored.
    box->setCurrentIndex(box->findData(current));
    return box;
}

// Shows a value that came from the settings, with the box's signals blocked so that listeners do
// not take it for a new choice. As in picker(), a value without an option clears the selection.
void showValue(QComboBox *box, qint64 value)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(value));
}

// Plain text matters because some of these labels show error messages and file names. With
// automatic format detection, a name containing something like "<b>" could be read as markup.
QLabel *textLabel(const QString &content, const QFont &font)
{
    auto *label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// A row with a flexible space and the widget at its trailing edge.
QWidget *trailingRow(QWidget *widget)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(widget, 0, Qt::AlignVCenter);
    return row;
}

// A button of destructive role: its title in red.
void makeDestructive(QPushButton *button)
{
    // Only the ButtonText role of the button's own palette is changed. symbolButton() reads that
    // same role for its icon, so the title and the symbol of the restore button share the red.
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, statusRed);
    button->setPalette(p);
}

QPushButton *symbolButton(const QString &title, QStringView symbol)
{
    auto *button = new QPushButton(title);
    // In the title's colour, through a change of appearance too.
    DynamicColors::whenPaletteChanges(*button, [button, symbol = symbol.toString()] {
        // The icon is made anew each time with a pixmap for ratio 1.0 and one for 2.0, from which
        // QIcon picks the better match for the screen. The handler outlives this call, which is
        // why it holds the symbol name as a QString of its own instead of the view passed in.
        QIcon icon;
        const QColor color = button->palette().color(QPalette::ButtonText);
        for (const qreal ratio : { 1.0, 2.0 })
            icon.addPixmap(Symbols::pixmap(symbol, 14, color, ratio));
        button->setIcon(icon);
    });
    return button;
}

// A path on one line with its middle elided when it is too wide; it can be selected, and a copy
// always carries the whole path, also while the shown text is elided.
class ElidedPathLabel final : public QLabel
{
public:
    explicit ElidedPathLabel(const QString &path)
        : m_path(path)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::ClickFocus);
        // Ignored makes the layout disregard the text's width, so a long path cannot stretch the
        // page. The label takes what the row has left, and the path is elided to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setPath(path);
    }

    // Shows another path. The tooltip always carries it in full, whatever the label has room for.
    void setPath(const QString &path)
    {
        // The constructor has already set m_path, so only the empty text lets its first call
        // through. Later calls with the same path stop here, which matters because redraw() calls
        // this each time: setting the text again would drop the user's selection.
        if (path == m_path && !text().isEmpty())
            return;
        m_path = path;
        setToolTip(path);
        // The whole path goes in first, since showElided() does nothing while the label has no
        // width. In that case the full text stays until a resize brings a usable width.
        setText(path);
        showElided();
    }

    // The width is a constant rather than one measured from the text, so the hint does not shift
    // as showElided() swaps longer and shorter texts. The height still follows the font through
    // QLabel.
    QSize minimumSizeHint() const override { return { 40, QLabel::minimumSizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Elides again from m_path, not from the text on show, so a label that grows wider gets
        // back the characters it had lost.
        showElided();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Text that differs from m_path is elided, and a selection in it could contain the
        // ellipsis. The whole path is copied then, whatever is selected. When the full path is on
        // show, QLabel copies just the selection as usual.
        if (event->matches(QKeySequence::Copy) && text() != m_path) {
            QApplication::clipboard()->setText(m_path);
            return;
        }
        QLabel::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu;
        menu.addAction(L10n::text({ .en = u"Copy", .zh = u"拷貝" }), this, [this] {
            // The same rule as for the copy key, except that with nothing selected the menu copies
            // the whole path. A selection is honoured only while the label shows the path in full.
            QApplication::clipboard()->setText(hasSelectedText() && text() == m_path
                                                   ? selectedText()
                                                   : m_path);
        });
        menu.exec(event->globalPos());
    }

private:
    void showElided()
    {
        if (contentsRect().width() <= 0)
            return;
        const QString shown
            = fontMetrics().elidedText(m_path, Qt::ElideMiddle, contentsRect().width());
        // Setting an unchanged text would clear the selection and ask for a new layout for
        // nothing, so a resize that leaves the elided text as it was does not touch the label.
        if (shown != text())
            setText(shown);
    }

    QString m_path;
};

// The folder a panel opens on: "~" expanded, and the nearest existing folder above a missing one.
QString existingFolderFor(const QString &shown)
{
    QString path = shown;
    // Only "~" alone or "~/" at the start is expanded; a form like "~name" is taken as an ordinary
    // relative name. mid(1) keeps the slash: with the home folder /home/me, "~/Backups" becomes
    // "/home/me/Backups".
    if (path == u"~" || path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    // An empty path ends up as the current working directory, because that is how QDir reads an
    // empty string.
    QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    // Climbs one level at a time. If /mnt/disk/backups is missing and so is /mnt/disk, the result
    // is /mnt. A path that names a file leads to the folder holding it, and the root check ends
    // the climb when nothing else does.
    while (!info.isDir() && !info.isRoot() && !info.filePath().isEmpty())
        info = QFileInfo(info.path());
    return info.filePath();
}

} // namespace

// One class serves two tabs, and only the widgets of the chosen page are built. Code that runs for
// both, above all redraw(), must look at m_page before it touches a page's widgets. The hotkey
// callback is kept for performRestore(), which calls it after a successful restore.
BackupSettingsView::BackupSettingsView(const SettingsServices &services,
                                       std::function<QStringList()> onHotkeysChanged, Page page,
                                       QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_onHotkeysChanged(std::move(onHotkeysChanged))
    , m_page(page)
{
    setObjectName(page == Page::data ? QStringLiteral("settings.page.data")
                                     : QStringLiteral("settings.page.backup"));
    if (page == Page::data)
        buildDataPage();
    else
        buildBackupPage();

    // Has to come after the page is built, since it sets the state of the page's widgets. It is
    // also the first chance to connect to the backup service.
    redraw();
}

// Asks the provider afresh on every call instead of keeping the result, because the service may
// come into being after this view. Null means there is none at the moment, and the callers handle
// that.
BackupService *BackupSettingsView::backupService() const
{
    return m_services.backupService ? m_services.backupService() : nullptr;
}

// Picks the folder to show in order of preference: the one stored in the settings, then the one
// the service reports, then "backups" inside the data folder. The last step covers the time before
// there is a service; without a data folder either, the result is empty.
QString BackupSettingsView::autoBackupFolderDisplay() const
{
    const QString stored = m_services.settings.autoBackupFolder();
    if (!stored.isEmpty())
        return stored;
    if (const BackupService *service = backupService())
        return service->autoBackupFolder();
    return m_services.dataFolder.isEmpty() ? QString() : m_services.dataFolder + u"/backups";
}

// Builds the retention limits with the clear button, and the data folder with the button that
// reveals it. The two limits write to the settings and react to the settings' signals, so a change
// made elsewhere has the same effect as one made here.
void BackupSettingsView::buildDataPage()
{
    AppSettings &settings = m_services.settings;
    SettingsForm::Page *form = SettingsForm::pageFilling(*this);

    SettingsForm::SectionBox *retention
        = form->addSection(text({ .en = u"History Retention", .zh = u"歷史保留" }));
    m_maxItems = picker(maxItemsOptions, settings.maxHistoryItems());
    m_keepFor = picker(keepForOptions, settings.retentionDays());
    retention->addRow(SettingsForm::controlRow(
        text({ .en = u"Maximum Items", .zh = u"最多保留筆數" }), {}, m_maxItems));
    retention->addRow(SettingsForm::controlRow(text({ .en = u"Keep For", .zh = u"保留時間" }),
                                               {}, m_keepFor));
    // Only stores the choice. The retention passes run from the change signal connected below, so
    // picking the value that is already set does not start them.
    connect(m_maxItems, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setMaxHistoryItems(m_maxItems->itemData(index).toLongLong());
    });
    connect(m_keepFor, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setRetentionDays(m_keepFor->itemData(index).toLongLong());
    });
    // Either limit changed while the page shows (the settings signal only real changes) runs
    // both passes at once, past the history's once-a-minute throttle.
    const auto applyRetention = [this] {
        // Without a store there is no history to trim, but the limit has been saved all the same.
        if (m_services.store)
            m_services.store->history().applyRetention(true);
    };
    // The connection has this view as its context and ends with it, so a limit that changes after
    // the page is gone is no longer handled here.
    connect(&settings, &AppSettings::maxHistoryItemsChanged, this, [this, &settings, applyRetention] {
        showValue(m_maxItems, settings.maxHistoryItems());
        applyRetention();
    });
    connect(&settings, &AppSettings::retentionDaysChanged, this, [this, &settings, applyRetention] {
        showValue(m_keepFor, settings.retentionDays());
        applyRetention();
    });
    retention->addRow(SettingsForm::captionLabel(
        text({ .en = u"Pinned items are never cleaned up, even by Clear History. They stay "
                     u"forever.",
               .zh = u"釘選到 Pinboard 的項目不受清理影響（含「清除歷史」），永久保留。" })));
    m_clearHistory = new QPushButton(text({ .en = u"Clear History…", .zh = u"清除歷史…" }));
    makeDestructive(m_clearHistory);
    // Goes through setShowClearConfirm() rather than clearing directly, so the user is asked first
    // and a second alert cannot open on top of the first.
    connect(m_clearHistory, &QPushButton::clicked, this, [this] { setShowClearConfirm(true); });
    retention->addRow(trailingRow(m_clearHistory));

    SettingsForm::SectionBox *location
        = form->addSection(text({ .en = u"Data Location", .zh = u"資料位置" }));
    const QString baseDir = m_services.dataFolder;
    m_dataFolder = new ElidedPathLabel(baseDir);
    m_dataFolder->setFont(Fonts::monospaced(11));
    auto *folderRow = new QWidget;
    auto *folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(12);
    folderLayout->addWidget(textLabel(text({ .en = u"Data Folder", .zh = u"資料目錄" }),
                                      Fonts::system(13)));
    folderLayout->addWidget(m_dataFolder, 1);
    location->addRow(folderRow);
    m_reveal = new QPushButton(
        text({ .en = u"Show in File Manager", .zh = u"在檔案管理器中顯示" }));
    // The folder is captured by value, so the button reveals the path that was shown when the page
    // was built. Without a workspace or a data folder the click does nothing.
    connect(m_reveal, &QPushButton::clicked, this, [this, baseDir] {
        if (m_services.workspace && !baseDir.isEmpty())
            m_services.workspace->revealFiles({ QUrl::fromLocalFile(baseDir) });
    });
    location->addRow(trailingRow(m_reveal));
}

// Builds the export, auto backup and restore sections. Widgets whose content depends on the
// service or on a running operation are left empty here and filled by redraw(). The status line
// sits under the export button but also reports how a restore went.
void BackupSettingsView::buildBackupPage()
{
    AppSettings &settings = m_services.settings;
    SettingsForm::Page *form = SettingsForm::pageFilling(*this);
    const QString plaintext = text(
        { .en = u"Backups aren't encrypted — anyone who gets the file can read everything you've "
                u"copied. Putting one in Dropbox, Nextcloud, or a similar synced folder means it "
                u"gets uploaded too.",
          .zh = u"備份檔沒有加密 —— 任何人拿到就能看到你複製過的全部內容。放進 Dropbox、Nextcloud "
                u"這類同步資料夾等於一起上傳。" });
    // Makes a vertical block of texts and buttons that goes into a section as one single row.
    // Widget and layout are returned together: the layout is filled first, then the widget is
    // added to the box.
    const auto column = [] {
        auto *widget = new QWidget;
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(6);
        return std::pair { widget, layout };
    };

    SettingsForm::SectionBox *backup = form->addSection(text({ .en = u"Backup", .zh = u"備份" }));
    auto [exportColumn, exportLayout] = column();
    exportLayout->addWidget(textLabel(text({ .en = u"Export Full Backup (.mopselbackup)",
                                             .zh = u"匯出完整備份（.mopselbackup）" }),
                                      Fonts::system(13, QFont::Medium)));
    exportLayout->addWidget(SettingsForm::captionLabel(text(
        { .en = u"Includes all clipboard history, categories, pins, image and rich-text "
                u"attachments, link preview cache, and every setting including custom hotkeys.",
          .zh = u"包含全部剪貼簿歷史、分類、釘選、圖片與格式文字附件、連結預覽快取，以及所有設定（含自"
                u"訂熱鍵）。" })));
    // The same warning is shown twice, here and under the auto backup switch, as two separate
    // widgets collected in m_plaintextWarnings. last() refers to the one just appended.
    m_plaintextWarnings.append(SettingsForm::warningRow(plaintext));
    exportLayout->addWidget(m_plaintextWarnings.last());
    m_export = symbolButton(text({ .en = u"Export Backup…", .zh = u"匯出備份…" }),
                            u"square.and.arrow.up");
    m_export->setObjectName(QStringLiteral("settings.backup.export"));
    connect(m_export, &QPushButton::clicked, this, &BackupSettingsView::exportBackup);
    exportLayout->addWidget(trailingRow(m_export));
    m_statusLine = new QWidget;
    auto *statusLayout = new QHBoxLayout(m_statusLine);
    statusLayout->setContentsMargins(0, 2, 0, 0);
    statusLayout->setSpacing(4);
    m_statusSymbol = new QLabel;
    m_statusText = textLabel({}, Fonts::system(12));
    m_statusText->setWordWrap(true);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLayout->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    statusLayout->addWidget(m_statusText, 1);
    // Stays hidden until there is a message: redraw() shows the line once m_statusMessage has been
    // set.
    m_statusLine->hide();
    exportLayout->addWidget(m_statusLine);
    backup->addRow(exportColumn);

    SettingsForm::SectionBox *autoBackup
        = form->addSection(text({ .en = u"Auto Backup", .zh = u"自動備份" }));
    m_autoBackupBox = autoBackup;
    autoBackup->addRow(SettingsForm::toggleRow(
        text({ .en = u"Daily Auto Backup", .zh = u"每日自動備份" }),
        text({ .en = u"Exports a full backup daily to the chosen folder, rotating out the oldest "
                     u"beyond the keep limit.",
               .zh = u"每天自動匯出一份完整備份到指定資料夾，超過保留份數自動輪替刪除最舊的。" }),
        &m_autoBackup));
    // The switch writes the setting itself. Enabling the folder and keep controls to match is left
    // to redraw(), which listens to the same signal at the end of this function.
    SettingsForm::bindSwitch(
        m_autoBackup, &settings, &AppSettings::autoBackupEnabledChanged,
        [&settings] { return settings.autoBackupEnabled(); },
        [&settings](bool on) { settings.setAutoBackupEnabled(on); });
    m_plaintextWarnings.append(SettingsForm::warningRow(plaintext));
    autoBackup->addRow(m_plaintextWarnings.last());

    m_folderRow = new QWidget;
    auto *folderLayout = new QHBoxLayout(m_folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    folderLayout->addWidget(textLabel(text({ .en = u"Backup Folder", .zh = u"備份資料夾" }),
                                      Fonts::system(13)));
    // redraw() casts m_folderText back to ElidedPathLabel without a check, so whatever is put here
    // must be of that type.
    m_folderText = new ElidedPathLabel(autoBackupFolderDisplay());
    m_folderText->setFont(Fonts::monospaced(11));
    folderLayout->addWidget(m_folderText, 1);
    m_chooseFolder = new QPushButton(text({ .en = u"Choose…", .zh = u"選擇…" }));
    m_chooseFolder->setFont(Fonts::system(11));
    connect(m_chooseFolder, &QPushButton::clicked, this,
            &BackupSettingsView::pickAutoBackupFolder);
    folderLayout->addWidget(m_chooseFolder);
    autoBackup->addRow(m_folderRow);

    m_keep = picker(keepOptions, settings.autoBackupKeep());
    connect(m_keep, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setAutoBackupKeep(m_keep->itemData(index).toLongLong());
    });
    autoBackup->addRow(
        SettingsForm::controlRow(text({ .en = u"Keep", .zh = u"保留份數" }), {}, m_keep));

    m_lastAutoBackupRow = new QWidget;
    auto *lastLayout = new QHBoxLayout(m_lastAutoBackupRow);
    lastLayout->setContentsMargins(0, 0, 0, 0);
    lastLayout->addWidget(textLabel(text({ .en = u"Last Auto Backup", .zh = u"上次自動備份" }),
                                    Fonts::system(12)));
    lastLayout->addStretch(1);
    m_lastAutoBackupText = textLabel({}, Fonts::system(12));
    // A palette role instead of a fixed colour, so the muted text follows a change between light
    // and dark.
    m_lastAutoBackupText->setForegroundRole(QPalette::PlaceholderText);
    lastLayout->addWidget(m_lastAutoBackupText);
    autoBackup->addRow(m_lastAutoBackupRow);
    // The row is made with an empty text, and the label inside it is handed back through the
    // second argument. redraw() writes the failure text into that label and hides the row when
    // there is none.
    m_failureWarning = SettingsForm::warningRow({}, &m_failureWarningText);
    autoBackup->addRow(m_failureWarning);

    SettingsForm::SectionBox *restore
        = form->addSection(text({ .en = u"Restore", .zh = u"還原" }));
    auto [restoreColumn, restoreLayout] = column();
    restoreLayout->addWidget(textLabel(text({ .en = u"Restore from Backup", .zh = u"從備份還原" }),
                                       Fonts::system(13, QFont::Medium)));
    restoreLayout->addWidget(SettingsForm::captionLabel(text(
        { .en = u"⚠️ Replaces your current history, categories and settings with the backup. "
                u"This can't be undone. Export a current backup first.",
          .zh = u"⚠️ 會以備份內容完全取代目前的剪貼簿歷史、分類與設定，無法復原。建議先匯出一份目前的"
                u"備份。" })));
    m_restore = symbolButton(text({ .en = u"Choose Backup to Restore…", .zh = u"選擇備份檔還原…" }),
                             u"square.and.arrow.down");
    m_restore->setObjectName(QStringLiteral("settings.backup.restore"));
    makeDestructive(m_restore);
    connect(m_restore, &QPushButton::clicked, this, &BackupSettingsView::pickRestoreFile);
    restoreLayout->addWidget(trailingRow(m_restore));
    restore->addRow(restoreColumn);

    // The array works because the three signals have the same signature and thus one pointer type.
    // The keep limit and the folder need this connection to follow changes made elsewhere, since
    // no bindSwitch() does it for them.
    for (const auto signal :
         { &AppSettings::autoBackupEnabledChanged, &AppSettings::autoBackupFolderChanged,
           &AppSettings::autoBackupKeepChanged }) {
        connect(&settings, signal, this, &BackupSettingsView::redraw);
    }
}

// Gives an empty text for zero or negative counts, which redraw() takes as the sign to hide the
// warning. A count of 3 gives "Auto backup has failed 3 times in a row." followed by the advice.
QString BackupSettingsView::autoBackupFailureText(qint64 failures)
{
    if (failures < 1)
        return {};
    const QString count = QString::number(failures);
    // Built whole in both languages first, so that the Simplified text is derived from the
    // finished Traditional one, count included.
    const QString english = u"Auto backup has failed " + count
        + u" times in a row. Check that the backup folder still exists, any external drive is "
          u"connected, and there's enough disk space.";
    const QString chinese = u"自動備份已連續失敗 " + count
        + u" 次 —— 檢查備份資料夾還在不在、外接碟有沒有插上、磁碟空間夠不夠。";
    return L10n::text({ .en = english, .zh = chinese });
}

QString BackupSettingsView::lastAutoBackupText(double secondsSince1970)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // An empty result hides the row for the last auto backup.
    if (!(secondsSince1970 > 0))
        return {};
    // The time comes in seconds with a fraction, while QDateTime wants whole milliseconds:
    // 1700000000.5 becomes 1700000000500. Multiplying before the cast keeps the fraction.
    const QDateTime moment
        = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970 * 1000.0));
    // The date is formatted in the language of the program's interface, which need not be the
    // system's.
    return DateFormat::monthDayTime(moment, DateFormat::icuLocale(L10n::language()));
}

// Brings the page in line with the settings, the service and the view's own state. It can be
// called at any time and as often as needed, so every change simply ends in a call to it instead
// of updating single widgets.
void BackupSettingsView::redraw()
{
    BackupService *service = backupService();
    // A service made after this view (at launch) is followed from the first redraw that sees it.
    if (service && !m_followedService) {
        // Remembering the service keeps the connection to a single one. Without this, each redraw
        // would add another, and one signal would then cause more and more redraws.
        m_followedService = service;
        connect(service, &BackupService::operationInFlightChanged, this,
                &BackupSettingsView::redraw);
    }
    if (m_page == Page::data) {
        // The database is closed for part of a restore: a limit or a clear would do nothing.
        const bool restoring = service && service->isRestoring();
        m_maxItems->setEnabled(!restoring);
        m_keepFor->setEnabled(!restoring);
        m_clearHistory->setEnabled(!restoring);
        // The data page ends here, because the widgets used below belong to the backup page and
        // were not built for it.
        return;
    }

    const AppSettings &settings = m_services.settings;
    // Two checks for being busy: m_working covers an operation started from this view, and
    // operationInFlight() covers one the service is running whoever started it. Either one
    // disables both export and restore, so they cannot overlap from here.
    const bool canAct = service && !m_working && !service->operationInFlight();
    m_export->setEnabled(canAct);
    m_restore->setEnabled(canAct);
    // Folder and keep limit stay visible but cannot be changed while auto backup is off.
    m_folderRow->setEnabled(settings.autoBackupEnabled());
    m_keep->setEnabled(settings.autoBackupEnabled());
    static_cast<ElidedPathLabel *>(m_folderText)->setPath(autoBackupFolderDisplay());
    showValue(m_keep, settings.autoBackupKeep());

    if (m_statusMessage) {
        const QColor color = m_statusIsError ? statusRed : statusGreen;
        // The symbol is drawn for the pixel ratio of the screen the view is on, in the same colour
        // as the text beside it.
        m_statusSymbol->setPixmap(Symbols::pixmap(
            m_statusIsError ? u"xmark.circle.fill" : u"checkmark.circle.fill", 12, color,
            devicePixelRatioF()));
        QPalette p = m_statusText->palette();
        p.setColor(QPalette::WindowText, color);
        m_statusText->setPalette(p);
        m_statusText->setText(*m_statusMessage);
    }
    m_statusLine->setVisible(m_statusMessage.has_value());

    const QString last
        = service ? lastAutoBackupText(service->lastAutoBackupAt()) : QString();
    m_lastAutoBackupText->setText(last);
    m_autoBackupBox->setRowVisible(m_lastAutoBackupRow, !last.isEmpty());
    const QString failure
        = service ? autoBackupFailureText(service->autoBackupConsecutiveFailures()) : QString();
    m_failureWarningText->setText(failure);
    m_autoBackupBox->setRowVisible(m_failureWarning, !failure.isEmpty());
}

// The message stays until another one replaces it. It is stored before redraw() runs, because
// redraw() reads it from the members.
void BackupSettingsView::setStatus(bool isError, const QString &message)
{
    m_statusIsError = isError;
    m_statusMessage = message;
    redraw();
}

void BackupSettingsView::setWorking(bool working)
{
    m_working = working;
    redraw();
}

void BackupSettingsView::setShowClearConfirm(bool show)
{
    // Passing false does nothing; the flag goes down only when the alert has been answered. While
    // it is up, a further request is ignored, so there is one clear alert at a time.
    if (!show || m_showClearConfirm || !m_services.store)
        return;
    m_showClearConfirm = true;
    // The view may be destroyed while the alert is open, for example when the settings window
    // closes. The guarded pointer tells afterwards whether the member may still be written.
    const QPointer<BackupSettingsView> self(this);
    ClearHistoryAlert::run(*m_services.store);
    if (self)
        m_showClearConfirm = false;
}

// Asks before a restore and hands the answer on. pickRestoreFile() has put the archive in
// m_pendingRestoreURL beforehand; confirming leads to performRestore(), and any other answer
// discards that path.
void BackupSettingsView::setShowRestoreConfirm(bool show)
{
    if (!show || m_showRestoreConfirm)
        return;
    m_showRestoreConfirm = true;
    Alert alert(AlertStyle::warning);
    alert.setMessageText(text({ .en = u"Restore from this backup?", .zh = u"確定要還原嗎？" }));
    alert.setInformativeText(
        text({ .en = u"Your current history, categories and settings will be fully replaced. "
                     u"This can't be undone.",
               .zh = u"目前的剪貼簿歷史、分類與設定會被備份內容完全取代，無法復原。" }));
    alert.addButton(text({ .en = u"Restore", .zh = u"還原" }));
    // Escape counts as Cancel. Only the first button starts the restore, so dismissing the alert
    // leaves the data as it is.
    alert.addButton(text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });
    const QPointer<BackupSettingsView> self(this);
    const AlertResponse response = alert.runModalCentered(true);
    // Nothing of the view may be touched past this point if it went away while the alert was open.
    // The restore is then not started either.
    if (!self)
        return;
    m_showRestoreConfirm = false;
    if (response == AlertResponse::firstButton)
        performRestore();
    else
        m_pendingRestoreURL.reset();
}

// Asks for a destination, then lets the service write the archive. The answer and the result both
// arrive through callbacks that may run after the view is gone, so each of them checks the guarded
// pointer before using it.
void BackupSettingsView::exportBackup()
{
    BackupService *service = backupService();
    if (!service || !m_services.filePanels)
        return;
    QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The downloads location can be unset or name a folder that does not exist. The home folder is
    // the fallback.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    SavePanels::SaveFileRequest request;
    request.fileName = service->defaultFilename();
    request.ext = QStringLiteral("mopselbackup");
    request.directory = start;
    request.nameFilters = { text({ .en = u"Mopsel backup (*.mopselbackup)",
                                   .zh = u"Mopsel 備份 (*.mopselbackup)" }) };
    const QPointer<BackupSettingsView> self(this);
    m_services.filePanels->askSaveFile(request, [self](const std::optional<QString> &path) {
        if (!self || !path)
            return;
        // The service is looked up again, since the panel may have been open for a long time and
        // the pointer from before belongs to the earlier call.
        BackupService *service = self->backupService();
        if (!service)
            return;
        self->setWorking(true);
        // The sound function and the settings are taken out of the view here, so that the
        // completion below can still play the sound when the view no longer exists.
        const std::function<void(const QString &)> playSound = self->m_services.playSound;
        AppSettings *settings = &self->m_services.settings;
        const QString fileName = QFileInfo(*path).fileName();
        service->exportTo(*path,
                          [self, playSound, settings, fileName,
                           destination = *path](const BackupService::ExportResult &result) {
                              if (!result) {
                                  if (self) {
                                      // The message is set before the work ends, so the buttons
                                      // come back only once the outcome is on show.
                                      self->setStatus(
                                          true, text({ .en = u"Export failed: ", .zh = u"匯出失敗：" })
                                                    + result.error().localizedDescription());
                                      self->setWorking(false);
                                  }
                                  return;
                              }
                              // The size is read from the file on disk after the export, and falls
                              // back to 0 if the file cannot be found.
                              const QFileInfo written(destination);
                              const qint64 bytes = written.exists() ? written.size() : 0;
                              // SI units count in thousands: 1,500,000 bytes read "1.5 MB" with
                              // one decimal in an English locale.
                              const QString size
                                  = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
                              if (self) {
                                  self->setStatus(false,
                                                  text({ .en = u"Exported: ", .zh = u"已匯出：" })
                                                      + fileName
                                                      + text({ .en = u" (", .zh = u"（" }) + size
                                                      + text({ .en = u")", .zh = u"）" }));
                              }
                              // Not tied to the view: the user also hears that the export is done
                              // after leaving the tab, provided sound effects are on.
                              if (settings->soundEffects() && playSound)
                                  playSound(finishedSound);
                              if (self)
                                  self->setWorking(false);
                          });
    });
}

// Opens the panel at the current backup folder or, if that is missing, at the nearest folder above
// it that exists.
void BackupSettingsView::pickAutoBackupFolder()
{
    if (!m_services.filePanels)
        return;
    SavePanels::FolderRequest request;
    request.directory = existingFolderFor(autoBackupFolderDisplay());
    AppSettings *settings = &m_services.settings;
    // Captures the settings and not the view, so the choice is kept even if the tab was closed
    // meanwhile. The label needs no update here, as the setting's change signal leads to redraw().
    // A cancelled panel changes nothing.
    m_services.filePanels->askFolder(request, [settings](const std::optional<QString> &path) {
        if (!path)
            return;
        // Absolute, without "~" and without a trailing slash.
        settings->setAutoBackupFolder(QDir::cleanPath(QFileInfo(*path).absoluteFilePath()));
    });
}

void BackupSettingsView::pickRestoreFile()
{
    if (!m_services.filePanels)
        return;
    SavePanels::OpenFileRequest request;
    // Any file may be chosen; the restore itself checks what it is.
    request.nameFilters = { text({ .en = u"All files (*)", .zh = u"所有檔案 (*)" }),
                            text({ .en = u"Mopsel backup (*.mopselbackup)",
                                   .zh = u"Mopsel 備份 (*.mopselbackup)" }) };
    const QPointer<BackupSettingsView> self(this);
    m_services.filePanels->askOpenFile(request, [self](const std::optional<QString> &path) {
        if (!self || !path)
            return;
        // The path waits here while the user is asked to confirm. Nothing is restored before that
        // answer.
        self->m_pendingRestoreURL = *path;
        self->setShowRestoreConfirm(true);
    });
}

// Replaces the current data with the confirmed archive. The order is: pause capture, restore,
// reload the store, apply the hotkeys, report, then put the pause state back. Reload and unpausing
// also happen after a failure, so capture is not left switched off.
void BackupSettingsView::performRestore()
{
    if (!m_pendingRestoreURL)
        return;
    // Takes the path and empties the member in one step, so a second call finds nothing and
    // returns. The path is used up even if the service or the store turns out to be missing.
    const QString archive = *std::exchange(m_pendingRestoreURL, std::nullopt);
    BackupService *service = backupService();
    ClipboardStore *store = m_services.store;
    if (!service || !store)
        return;
    setWorking(true);
    // Read before pausing, because setPaused(true) overwrites it. A user who had already paused
    // capture finds it still paused afterwards.
    const bool wasPaused = store->isPaused();
    store->setPaused(true);
    // Everything but the status line is carried out also when the view is gone by then (the
    // user switched tabs): the store must reload and capture must come back as it was.
    const QPointer<BackupSettingsView> self(this);
    // The store gets a guard of its own, separate from the view's: either of the two can be gone
    // when the result arrives, and the steps for the other must still run.
    const QPointer<ClipboardStore> storeGuard(store);
    service->restoreFrom(
        archive,
        [self, storeGuard, wasPaused, relay = m_onHotkeysChanged, playSound = m_services.playSound,
         settings = &m_services.settings](const BackupService::RestoreResult &result) {
            ClipboardStore *store = storeGuard.data();
            if (!result) {
                if (self) {
                    self->setStatus(true, text({ .en = u"Restore failed: ", .zh = u"還原失敗：" })
                                              + result.error().localizedDescription());
                }
                // A failed restore reloads as well, so that the store in memory matches whatever
                // the database holds now.
                if (store)
                    store->reload();
                if (self)
                    self->setWorking(false);
                // Comes last, after the reload, so that new copies are not captured while the
                // store still shows its old content.
                if (store)
                    store->setPaused(wasPaused);
                return;
            }
            if (store)
                store->reload();
            // A backup includes the custom hotkeys, so they may have changed with the settings.
            // The callback was copied into this lambda and works without the view.
            if (relay)
                relay();
            if (self && store) {
                // Counted after the reload above, so the numbers describe the restored data and
                // not what was there before. With 120 items and 4 categories the message reads
                // "Restored: 120 items, 4 categories."
                const QString items = QString::number(store->history().items().size());
                const QString categories = QString::number(store->boards().categories().size());
                const QString english
                    = u"Restored: " + items + u" items, " + categories + u" categories.";
                const QString chinese = u"還原完成：" + items + u" 筆項目、" + categories + u" 個分類。";
                self->setStatus(false, L10n::text({ .en = english, .zh = chinese }));
            }
            // Runs with or without the view, as after an export. The status message needs both the
            // view and the store, the sound needs neither.
            if (settings->soundEffects() && playSound)
                playSound(finishedSound);
            if (self)
                self->setWorking(false);
            if (store)
                store->setPaused(wasPaused);
        });
}

} // namespace mopsel
