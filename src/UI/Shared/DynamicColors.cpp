// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/DynamicColors.h"

#include <vector>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPalette>
#include <QWidget>

#include "Core/Model/Color.h"

namespace mopsel::DynamicColors {

// Turns light and dark colour pairs into concrete colours and keeps widgets in step with them. The
// appearance comes from comparing the lightness of a palette's window and text colours, with equal
// values counting as light. follow() and whenPaletteChanges() both go through the one
// PaletteFollower attached to the widget, whose event filter writes the kept roles first and then
// runs the kept actions. Roles are resolved through aroundOf() and not from the widget's own
// palette, because the follower itself writes to that palette.
Appearance appearanceOf(const QPalette &palette)
{
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget &widget)
{
    return appearanceOf(widget.palette());
}

QColor resolved(const DynamicColor &color, const QWidget &widget)
{
    return color.resolved(appearanceOf(widget));
}

namespace {

// Set on the widget it watches and owned by it; one per widget, however many roles it keeps.
class PaletteFollower final : public QObject
{
public:
    explicit PaletteFollower(QWidget &widget)
        : QObject(&widget)
        , m_widget(widget)
    {
        setObjectName(QStringLiteral("mopselPaletteFollower"));
        widget.installEventFilter(this);
    }

    static PaletteFollower &of(QWidget &widget)
    {
        // The name has to match the one set in the constructor, or each call would add another
        // follower. Searching direct children only keeps a nested widget's follower from being
        // taken for this one's.
        auto *follower = widget.findChild<PaletteFollower *>(
            QStringLiteral("mopselPaletteFollower"), Qt::FindDirectChildrenOnly);
        return follower ? *follower : *new PaletteFollower(widget);
    }

    void keep(QPalette::ColorRole role, const DynamicColor &color)
    {
        // A second call for the same role replaces its colour. apply() then goes over all kept
        // roles and actions, not just this one.
        m_roles.insert(role, color);
        apply();
    }

    void add(std::function<void()> apply)
    {
        // Stored first and then run from the list: only the new action runs now, the earlier ones
        // wait for the next change.
        m_actions.push_back(std::move(apply));
        m_actions.back()();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new parent can bring another appearance around the widget, so ParentChange counts as
        // well as PaletteChange. The event is passed on afterwards and not consumed.
        if (watched == &m_widget
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        if (!m_roles.isEmpty()) {
            const Appearance appearance = aroundOf(m_widget);
            QPalette palette = m_widget.palette();
            bool changed = false;
            for (auto it = m_roles.cbegin(); it != m_roles.cend(); ++it) {
                const QColor colour = it.value().resolved(appearance);
                // All three groups get the same colour, so the role does not change shade when the
                // window loses focus or the widget is disabled.
                for (const QPalette::ColorGroup group :
                     { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
                    if (palette.color(group, it.key()) != colour) {
                        palette.setColor(group, it.key(), colour);
                        changed = true;
                    }
                }
            }
            // The same palette set again sends no change, which ends the round.
            if (changed)
                m_widget.setPalette(palette);
        }
        // Actions come after the roles and so find the palette already updated. They run even when
        // no role changed, and setPalette() above may already have run them once through a nested
        // pass, which is why an action must leave alone what is already set.
        for (const std::function<void()> &action : m_actions)
            action();
    }

    QWidget &m_widget;
    QHash<QPalette::ColorRole, DynamicColor> m_roles;
    std::vector<std::function<void()>> m_actions;
};

} // namespace

Appearance aroundOf(const QWidget &widget)
{
    // A dialog has a parent widget but is a window itself, so it takes the application's palette
    // and not its parent's.
    if (const QWidget *parent = widget.parentWidget(); parent && !widget.isWindow())
        return appearanceOf(*parent);
    return appearanceOf(QApplication::palette(&widget));
}

void follow(QWidget &widget, QPalette::ColorRole role, const DynamicColor &color)
{
    PaletteFollower::of(widget).keep(role, color);
}

void whenPaletteChanges(QWidget &widget, std::function<void()> apply)
{
    PaletteFollower::of(widget).add(std::move(apply));
}

QColor resolvedColor(const DynamicColor &color, bool inDark)
{
    const Appearance appearance = inDark ? Appearance::dark : Appearance::light;
    const QColor chosen = color.resolved(appearance);
    if (!chosen.isValid())
        return primary(appearance);
    return chosen.toRgb();
}

QColor primary(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
}

DynamicColor primary()
{
    // The dark colour goes first and the light one second; swapped, the text would be white on a
    // light window.
    return Color::dynamic(primary(Appearance::dark), primary(Appearance::light));
}

DynamicColor secondaryText()
{
    QColor dark = primary(Appearance::dark);
    dark.setAlphaF(0.55f);
    QColor light = primary(Appearance::light);
    light.setAlphaF(0.5f);
    return Color::dynamic(dark, light);
}

DynamicColor tertiaryText()
{
    QColor dark = primary(Appearance::dark);
    dark.setAlphaF(0.35f);
    QColor light = primary(Appearance::light);
    light.setAlphaF(0.3f);
    return Color::dynamic(dark, light);
}

DynamicColor mopselGold()
{
    static const DynamicColor gold = DynamicColor::fixed(QColor::fromRgbF(0.85f, 0.66f, 0.32f));
    return gold;
}

DynamicColor mopselGoldFill()
{
    static const DynamicColor fill = Color::dynamic(QColor::fromRgbF(0.371f, 0.313f, 0.211f),
                                                    QColor::fromRgbF(0.962f, 0.915f, 0.83f));
    return fill;
}

} // namespace mopsel::DynamicColors
