// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QFrame>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace mopsel {

class SwitchButton;

// The small kit the settings pages are built from: a page of grouped sections, each a header
// text over a rounded box of rows drawn from the palette (so light and dark alike), and the rows
// the pages share: a toggle (title over a caption help text, with a switch), a labelled control,
// a caption note and an orange warning that wraps to its full height. Texts wrap with height for
// width, so a page measured at a width reports the height it needs. GUI thread only.
namespace SettingsForm {

// The rounded box of a section; rows are separated by hairlines.
class SectionBox final : public QFrame
{
    Q_OBJECT

public:
    explicit SectionBox(QWidget *parent = nullptr);
    void addRow(QWidget *row);
    // Shows or hides a row of this box together with its margins and the hairline above it.
    void setRowVisible(QWidget *row, bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_rows;
    int m_rowCount = 0;
};

// A page: sections from top to bottom.
class Page final : public QWidget
{
    Q_OBJECT

public:
    explicit Page(QWidget *parent = nullptr);
    // A new section under the given header.
    SectionBox *addSection(const QString &header);

private:
    QVBoxLayout *m_layout;
};

// A new page filling the whole of `view` (a settings page's own widget).
Page *pageFilling(QWidget &view);

// The caption font (11 px) in the secondary colour (the palette's placeholder text), wrapping.
QLabel *captionLabel(const QString &text, QWidget *parent = nullptr);

// A row: the title (and the help text under it in the caption style, when given) on the leading
// side and the control on the trailing side.
QWidget *controlRow(const QString &title, const QString &help, QWidget *control);

// A toggle row with a new switch; the switch is returned through `switchOut`.
QWidget *toggleRow(const QString &title, const QString &help, SwitchButton **switchOut);

// The orange triangle and a caption text that wraps to its full height; the text's label is
// returned through `labelOut` when given.
QWidget *warningRow(const QString &text, QLabel **labelOut = nullptr);

// Binds a switch both ways: a flip calls `set` at once; `changed` of `source` moves the switch
// to `get()` without calling `set` again.
template<typename Source, typename Signal>
void bindSwitch(SwitchButton *button, Source *source, Signal changed, std::function<bool()> get,
                std::function<void(bool)> set);

void bindSwitchImpl(SwitchButton *button, std::function<bool()> get, std::function<void(bool)> set);
void followSwitch(SwitchButton *button, const std::function<bool()> &get);

template<typename Source, typename Signal>
void bindSwitch(SwitchButton *button, Source *source, Signal changed, std::function<bool()> get,
                std::function<void(bool)> set)
{
    bindSwitchImpl(button, get, std::move(set));
    QObject::connect(source, changed, button, [button, get] { followSwitch(button, get); });
}

} // namespace SettingsForm
} // namespace mopsel
