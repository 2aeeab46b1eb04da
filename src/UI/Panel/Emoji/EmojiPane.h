// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QSettings;
class QVBoxLayout;

namespace mopsel {

class PanelSession;
class EmojiGrid;

// The emoji picker: a header with the close button, then the recently picked emoji and the
// seven catalogue sections in a vertical scroll. A click on an emoji hands it to the host's paste
// and records it as recent; the picker stays open for further picks. It never takes the
// keyboard focus, so keys stay with the panel's map. The recents live in the settings' QSettings
// under "emojiRecents"; the host reads them when it creates the picker, the picker writes them
// after every pick. Made by the panel's root view: beside the classic strip, or in the popover
// of the window layout. GUI thread only.
class EmojiPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiPane)

public:
    using PasteEmoji = std::function<void(const QString &emoji)>;
    using MotionGate = std::function<bool()>;

    static constexpr int maxRecents = 21;
    static constexpr int columns = 7;
    static constexpr int cellWidth = 35;
    static constexpr int cellHeight = 32;
    static constexpr int cellGap = 1;
    // Fixed, so that every cell lies where the layout's numbers put it.
    static constexpr int headerHeight = 34;
    static constexpr int sectionTitleHeight = 14;
    static constexpr int emojiPixelSize = 19;
    static constexpr qreal bounceScale = 1.35;
    static constexpr int bounceMs = 180;
    static constexpr QStringView recentsKey = u"emojiRecents";

    // The stored recents as stored (repeats and length included); empty when the key is absent
    // or holds anything but a list of strings.
    static QStringList readRecents(const QSettings &settings);
    // `recents` after picking `emoji`: every copy removed, the emoji first, at most 21.
    static QStringList withRecent(QStringList recents, const QString &emoji);

    struct Options
    {
        PasteEmoji onPasteEmoji;
        // Where the recents are written; absent, they live only as long as the picker.
        QSettings *recentsStore = nullptr;
        MotionGate motionOn;
    };

    EmojiPane(PanelSession &session, Options options, QSize size, QStringList recents,
              QWidget *parent = nullptr);
    ~EmojiPane() override;

    QStringList recents() const { return m_recents; }
    QAbstractButton *closeButton() const { return m_close; }
    // The Recent section's clear button; none while there are no recents.
    QAbstractButton *clearRecentsButton() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The section titles as shown, top to bottom.
    QStringList sectionTitles() const;
    // The grid of the section with that title as shown; none when there is no such section.
    EmojiGrid *grid(const QString &title) const;

    // A click on an emoji, as a cell hands it on: paste, then record.
    void pick(const QString &emoji);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void clearRecents();

    QWidget *buildHeader();
    void rebuildSections();
    QWidget *section(const QString &title, const QStringList &emojis,
                     std::function<void()> onClear);
    void showRecents();
    void writeRecents();
    // Logs where each section's first emoji lies, once the current turn has laid it out.
    void schedulePlacesLog();
    void logPlaces();

    PanelSession &m_session;
    Options d;
    QStringList m_recents;
    QAbstractButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_sections;
    QPointer<QAbstractButton> m_clearRecents;
    QPointer<EmojiGrid> m_recentGrid;
    bool m_placesPending = false;
    // The window whose moves report the places again (it can still be placed after showing).
    QPointer<QWidget> m_watchedWindow;
};

// One section's emoji in rows of seven flexible columns; each cell 35 × 32, its emoji at 19
// pixels, highlighted under the pointer (whatever the hover-effects setting says), scaled 1.35
// for 0.18 s after a click. Clicks only; no keys.
class EmojiGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiGrid)

public:
    EmojiGrid(QStringList emojis, EmojiPane::MotionGate motionOn,
              std::function<void(const QString &)> onClick, QWidget *parent = nullptr);
    ~EmojiGrid() override;

    QStringList emojis() const { return m_emojis; }
    void setEmojis(const QStringList &emojis);
    // The cell of the emoji at `index`, in the grid's coordinates.
    QRect cellRect(int index) const;
    int indexAt(const QPoint &position) const;
    int hoveredIndex() const { return m_hovered; }
    // The scale the cell is drawn at now.
    qreal scaleOf(int index) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static int heightFor(int count);

    void setHovered(int index);
    void bounce(const QString &emoji);

    QStringList m_emojis;
    EmojiPane::MotionGate m_motionOn;
    std::function<void(const QString &)> m_onClick;
    int m_hovered = -1;
    qreal m_hoverStrength = 1;
    int m_pressed = -1;
    // The bounce belongs to the emoji's cell: it follows the emoji when the list reorders.
    QString m_bounced;
    qreal m_bounceScale = 1;
    int m_bounceGeneration = 0;
};

} // namespace mopsel
