// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/MarkupBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Symbols.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Lays out a row of small self-painted buttons whose clicks go straight to the markup layer of the
// editor state. A click does not change the look of its button directly: the state's two change
// signals lead to refresh(), which reads the state anew and sets marks, tooltips, hint and
// enabling. The constructor therefore creates all controls before it connects those signals and
// calls refresh(), which dereferences them. The arrays of tools, colours and widths run parallel
// to the lists they are built from, and refresh() pairs them by index.
QStringView toolSymbol(MarkupTool tool)
{
    switch (tool) {
    case MarkupTool::pen:
        return u"pencil.tip";
    case MarkupTool::line:
        return u"line.diagonal";
    case MarkupTool::arrow:
        return u"arrow.up.right";
    case MarkupTool::ellipse:
        return u"circle";
    case MarkupTool::rect:
        return u"rectangle";
    case MarkupTool::text:
        return u"textformat";
    }
    // Reached for a value that matches no case. Without a default label a compiler can warn when a
    // new tool is not handled above.
    return u"circle";
}

// Replaces the alpha of the window text colour instead of scaling it. Dividers, unchosen width
// dots and the hint share this shade.
QColor markupSecondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// The parent must not be null, as the colour is read from it.
QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(1, 16);
    // The parent's text at 55%, through a change of appearance too.
    DynamicColors::whenPaletteChanges(*line, [line] {
        // Read from the parent, because the line's own WindowText is overwritten below and then no
        // longer follows the parent's.
        const QColor colour = markupSecondary(line->parentWidget()->palette());
        QPalette palette = line->palette();
        // Setting a palette is itself a palette change, so an unchanged colour must stop here or
        // the callback could keep triggering itself.
        if (palette.color(QPalette::WindowText) == colour)
            return;
        palette.setColor(QPalette::WindowText, colour);
        line->setPalette(palette);
    });
    return line;
}

// The layout has no parent yet; the caller must pass it to addLayout(), which takes ownership.
QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// A flat button showing a symbol; the active one is filled with the highlight colour and
// outlined. The whole frame takes clicks.
class MarkupBar::SymbolButton final : public QAbstractButton
{
public:
    SymbolButton(QStringView symbol, int symbolSize, QSize frame, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol.toString())
        , m_symbolSize(symbolSize)
    {
        setFixedSize(frame);
        // A click leaves the keyboard focus where it was in the window.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    void setActive(bool active)
    {
        // refresh() calls this on every state change, mostly with the same value, so the check
        // saves needless repaints.
        if (m_active == active)
            return;
        m_active = active;
        update();
    }
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        if (m_active) {
            QPainterPath shape;
            // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the outline
            // inside the widget and sharp: on a 30-pixel frame the path runs from 0.5 to 29.5 and
            // the stroke covers 0 to 30.
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            QColor fill = accent;
            fill.setAlphaF(0.3f);
            painter.fillPath(shape, fill);
            painter.strokePath(shape, QPen(accent, 1));
        }
        QColor color = palette().color(QPalette::WindowText);
        // Also true when the bar as a whole is disabled, since Qt disables children with their
        // parent.
        if (!isEnabled())
            color.setAlphaF(0.3f);
        const QPixmap symbol
            = Symbols::pixmap(m_symbol, m_symbolSize, color, devicePixelRatioF());
        // Centred by the symbol's logical size, not the pixmap's pixel count, which can differ on
        // a scaled display. A 13-pixel symbol in a 30 by 26 frame starts at 8.5, 6.5.
        painter.drawPixmap(QPointF((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0),
                           symbol);
    }

private:
    QString m_symbol;
    int m_symbolSize;
    bool m_active = false;
};

// A round choice of the bar on a fixed square: it knows whether it is the chosen one and fades
// while the bar is inert; the kinds of dot paint themselves around the square's centre.
class MarkupBar::ChoiceDot : public QAbstractButton
{
public:
    void setChosen(bool chosen)
    {
        if (m_chosen == chosen)
            return;
        m_chosen = chosen;
        update();
    }
    bool isChosen() const { return m_chosen; }

protected:
    ChoiceDot(int side, QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(side, side);
        setFocusPolicy(Qt::NoFocus);
    }

    // Called with antialiasing and the fading opacity already set. An implementation must set both
    // pen and brush itself, as neither is prepared for it.
    virtual void paintDot(QPainter &painter, QPointF centre) const = 0;

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.4);
        // The floating-point rectangle gives the true centre: 11 for a side of 22, where the
        // integer QRect::center() would give 10 and shift the dot.
        paintDot(painter, QRectF(rect()).center());
    }

private:
    bool m_chosen = false;
};

// A palette colour: a 15-pixel disc with a thin ring, and the highlight ring around the chosen
// one.
class MarkupBar::ColorDot final : public ChoiceDot
{
public:
    ColorDot(int index, QWidget *parent)
        : ChoiceDot(22, parent)
        , m_index(index)
    {
    }

protected:
    void paintDot(QPainter &painter, QPointF centre) const override
    {
        painter.setPen(QPen(MarkupPalette::ringColor(m_index), 0.5));
        painter.setBrush(MarkupPalette::color(m_index));
        painter.drawEllipse(centre, 7.5, 7.5);
        if (isChosen()) {
            // Without this the ring's ellipse would be filled with the palette colour and hide the
            // gap. The disc with its thin ring ends at radius 7.75, and the highlight ring begins
            // at 9.5.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawEllipse(centre, 10.5, 10.5);
        }
    }

private:
    int m_index;
};

// A width class: a dot of the width's size, on a highlight disc when chosen.
class MarkupBar::WidthDot final : public ChoiceDot
{
public:
    // Any width other than thin or medium gets the largest dot, 12 pixels across, which still
    // leaves room inside the 24-pixel square for the highlight disc to show.
    WidthDot(MarkupWidth width, QWidget *parent)
        : ChoiceDot(24, parent)
        , m_diameter(width == MarkupWidth::thin ? 5 : width == MarkupWidth::medium ? 8 : 12)
    {
    }

protected:
    void paintDot(QPainter &painter, QPointF centre) const override
    {
        // With no outline the discs keep exactly the diameters given.
        painter.setPen(Qt::NoPen);
        if (isChosen()) {
            QColor back = palette().color(QPalette::Highlight);
            back.setAlphaF(0.25f);
            painter.setBrush(back);
            painter.drawEllipse(centre, 12, 12);
        }
        painter.setBrush(isChosen() ? palette().color(QPalette::WindowText) : markupSecondary(palette()));
        painter.drawEllipse(centre, m_diameter / 2.0, m_diameter / 2.0);
    }

private:
    int m_diameter;
};

// One line of secondary text, cut at its end with an ellipsis; it asks for its full width but
// takes any width down to none, so the bar's controls keep theirs.
class MarkupBar::HintLabel final : public QWidget
{
public:
    explicit HintLabel(QWidget *parent)
        : QWidget(parent)
    {
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString &text)
    {
        if (m_text == text)
            return;
        m_text = text;
        // The size hint depends on the text, so the layout has to be told to ask again; update()
        // alone would repaint at the old width.
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    QString shownText() const
    {
        // Cut afresh from the current width at each call, so a resize needs no stored copy to be
        // brought up to date.
        return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    }

    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height() };
    }
    QSize minimumSizeHint() const override { return { 0, fontMetrics().height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(markupSecondary(palette()));
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shownText());
    }

private:
    QString m_text;
};

MarkupBar::MarkupBar(ImageEditState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"markupBar"_s);
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(10);

    QHBoxLayout *tools = row(2);
    for (std::size_t i = 0; i < allMarkupTools.size(); ++i) {
        // Copied into a local so that the click handler captures the tool itself and does not
        // depend on the loop index later.
        const MarkupTool tool = allMarkupTools[i];
        auto *button = new SymbolButton(toolSymbol(tool), 13, QSize(30, 26), this);
        connect(button, &QAbstractButton::clicked, this,
                [this, tool] { m_state.markup().chooseTool(tool); });
        // Stored at the tool's own position in allMarkupTools; refresh(), toolButton() and
        // showEvent() rely on this match.
        m_tools[i] = button;
        tools->addWidget(button);
    }
    layout->addLayout(tools);
    layout->addWidget(divider(this));

    QHBoxLayout *colors = row(3);
    for (int i = 0; i < MarkupPalette::count; ++i) {
        auto *dot = new ColorDot(i, this);
        connect(dot, &QAbstractButton::clicked, this,
                [this, i] { m_state.markup().chooseColor(i); });
        m_colors[std::size_t(i)] = dot;
        colors->addWidget(dot);
    }
    layout->addLayout(colors);
    layout->addWidget(divider(this));

    QHBoxLayout *widths = row(4);
    for (std::size_t i = 0; i < allMarkupWidths.size(); ++i) {
        const MarkupWidth width = allMarkupWidths[i];
        auto *dot = new WidthDot(width, this);
        connect(dot, &QAbstractButton::clicked, this,
                [this, width] { m_state.markup().chooseWidth(width); });
        m_widths[i] = dot;
        widths->addWidget(dot);
    }
    layout->addLayout(widths);
    // The stretch takes up spare width, which keeps the context area, delete and undo at the right
    // end.
    layout->addStretch(1);

    QHBoxLayout *textSize = row(2);
    m_smaller = new SymbolButton(u"textformat.size.smaller", 12, QSize(26, 24), this);
    m_larger = new SymbolButton(u"textformat.size.larger", 12, QSize(26, 24), this);
    connect(m_smaller, &QAbstractButton::clicked, this, [this] {
        // The target is empty unless refresh() last found the text-size hint in force, so a click
        // without one does nothing.
        if (m_textSizeTarget)
            m_state.markup().scaleText(*m_textSizeTarget, false);
    });
    connect(m_larger, &QAbstractButton::clicked, this, [this] {
        if (m_textSizeTarget)
            m_state.markup().scaleText(*m_textSizeTarget, true);
    });
    textSize->addWidget(m_smaller);
    textSize->addWidget(m_larger);
    layout->addLayout(textSize);
    m_textSizeDivider = divider(this);
    layout->addWidget(m_textSizeDivider);
    m_hint = new HintLabel(this);
    layout->addWidget(m_hint);

    m_delete = new SymbolButton(u"trash", 12, QSize(26, 24), this);
    connect(m_delete, &QAbstractButton::clicked, this,
            [this] { m_state.markup().deleteSelectedAnnotation(); });
    layout->addWidget(m_delete);
    m_undo = new SymbolButton(u"arrow.uturn.backward", 12, QSize(26, 24), this);
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_state.markup().undo(); });
    layout->addWidget(m_undo);

    m_undoShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    // Works from anywhere in the bar's window, which matters because the bar's buttons never take
    // focus.
    m_undoShortcut->setContext(Qt::WindowShortcut);
    connect(m_undoShortcut, &QShortcut::activated, this, [this] { m_state.markup().undo(); });

    connect(&state, &ImageEditState::controlsChanged, this, &MarkupBar::refresh);
    connect(&state, &ImageEditState::markupChanged, this, &MarkupBar::refresh);
    refresh();
}

MarkupBar::~MarkupBar() = default;

QAbstractButton *MarkupBar::toolButton(MarkupTool tool) const
{
    for (std::size_t i = 0; i < allMarkupTools.size(); ++i) {
        if (allMarkupTools[i] == tool)
            return m_tools[i];
    }
    return nullptr;
}

QAbstractButton *MarkupBar::colorDot(int index) const
{
    return index >= 0 && index < MarkupPalette::count ? m_colors[std::size_t(index)] : nullptr;
}

QAbstractButton *MarkupBar::widthDot(MarkupWidth width) const
{
    // Indexes by raw value without a search, so the raw values must equal the positions in
    // allMarkupWidths; reordering one alone would return the wrong dot.
    return m_widths[std::size_t(rawValue(width))];
}

QAbstractButton *MarkupBar::smallerButton() const
{
    return m_smaller;
}

QAbstractButton *MarkupBar::largerButton() const
{
    return m_larger;
}

QAbstractButton *MarkupBar::deleteButton() const
{
    return m_delete;
}

QAbstractButton *MarkupBar::undoButton() const
{
    return m_undo;
}

QString MarkupBar::hint() const
{
    // isHidden() reports an explicit hide, not whether the label is on screen, so the hint can be
    // read even before the window is shown.
    return m_hint->isHidden() ? QString() : m_hint->text();
}

QString MarkupBar::shownHint() const
{
    return m_hint->isHidden() ? QString() : m_hint->shownText();
}

void MarkupBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tooltips and hint are stored as finished strings, so a new language needs them written
    // again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void MarkupBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Where the tools lie in the editor's window, once laid out: for a session's log and for the
    // program-run tests, which click them there.
    QTimer::singleShot(0, this, [this] {
        for (std::size_t i = 0; i < allMarkupTools.size(); ++i) {
            const QPoint centre = m_tools[i]->mapTo(window(), m_tools[i]->rect().center());
            qCDebug(lcEdit).noquote() << u"markup tool %1 at %2,%3 in its window"_s
                                             .arg(rawValue(allMarkupTools[i]).toString())
                                             .arg(centre.x())
                                             .arg(centre.y());
        }
    });
}

void MarkupBar::refresh()
{
    const bool inert = m_state.isInert();
    // Disables the children too. Qt keeps them disabled while the bar is, even if their own
    // setEnabled(true) is called further down.
    setEnabled(!inert);

    for (std::size_t i = 0; i < allMarkupTools.size(); ++i) {
        m_tools[i]->setActive(m_state.markup().activeTool() == allMarkupTools[i]);
        m_tools[i]->setToolTip(help(allMarkupTools[i]));
    }
    for (int i = 0; i < MarkupPalette::count; ++i)
        m_colors[std::size_t(i)]->setChosen(i == m_state.markup().colorIndex());
    const QString widthTip = L10n::text({ .en = u"Stroke / text size", .zh = u"線寬 / 字級" });
    for (std::size_t i = 0; i < allMarkupWidths.size(); ++i) {
        m_widths[i]->setChosen(m_state.markup().markupWidth() == allMarkupWidths[i]);
        m_widths[i]->setToolTip(widthTip);
    }

    const ImageMarkupLayer::ContextHint rule = m_state.markup().contextHint();
    const bool textSize = rule == ImageMarkupLayer::ContextHint::textSize;
    // Cleared when the hint is another one, so the size buttons cannot act on an annotation from
    // an earlier selection.
    m_textSizeTarget = textSize ? m_state.markup().selectedTextAnnotation() : std::nullopt;
    // The two buttons and their divider show and hide together; hidden, they take no room in the
    // layout and leave it to the hint.
    m_smaller->setVisible(textSize);
    m_larger->setVisible(textSize);
    m_textSizeDivider->setVisible(textSize);
    m_smaller->setToolTip(L10n::text({ .en = u"Smaller text", .zh = u"縮小文字" }));
    m_larger->setToolTip(L10n::text({ .en = u"Larger text", .zh = u"放大文字" }));

    QString hint;
    switch (rule) {
    case ImageMarkupLayer::ContextHint::textSize:
        hint = L10n::text({ .en = u"A- / A+ to resize, Delete to remove",
                            .zh = u"A- / A+ 調字級，Delete 刪除" });
        break;
    case ImageMarkupLayer::ContextHint::placeText:
        hint = L10n::text({ .en = u"Click image to place text, Enter to commit, drag to move",
                            .zh = u"點圖片放置文字，Enter 確認；拖曳可移動" });
        break;
    case ImageMarkupLayer::ContextHint::deleteSelected:
        hint = L10n::text({ .en = u"Press Delete to remove selected annotation",
                            .zh = u"按 Delete 刪除選中的標註" });
        break;
    case ImageMarkupLayer::ContextHint::selectOrMove:
        hint = L10n::text({ .en = u"Click annotation to select, drag to move",
                            .zh = u"點標註選取、拖曳移動" });
        break;
    // Leaves the hint empty, which hides the label below.
    case ImageMarkupLayer::ContextHint::none:
        break;
    }
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());

    m_delete->setEnabled(m_state.markup().selectedAnnotationID().has_value());
    m_delete->setToolTip(L10n::text({ .en = u"Delete selected annotation (Delete)",
                                      .zh = u"刪除選中的標註（Delete）" }));
    const bool undo = m_state.markup().canUndo();
    m_undo->setEnabled(undo);
    // The shortcut does not follow the button's enabled state, so both must be given the same
    // condition.
    m_undoShortcut->setEnabled(undo);
    m_undo->setToolTip(L10n::text({ .en = u"Undo last annotation (Ctrl+Z)",
                                    .zh = u"撤銷上一筆標註（Ctrl+Z）" }));
}

} // namespace mopsel
