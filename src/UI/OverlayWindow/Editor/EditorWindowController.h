// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/EditFlow.h"
#include "UI/OverlayWindow/Editor/ImageEditOverlay.h"

class QEvent;
class QKeyEvent;
class QLabel;
class QWidget;

namespace mopsel {

class AppSettings;
class ClipboardStore;

// Owns the editor window: the one ordinary, titled window (with a taskbar entry) in which an item
// is edited, holding the text editor or the image editor. It sizes the window per kind (with a
// size memory per kind in the settings) and centres it on the screen under the pointer, turns
// Escape and Delete into the image editor's requests while a window is open, shows the panel's
// toasts, and ends the edit when the user closes the window, without ever losing an edit: a save
// the store does not take keeps the window open with its work and says so.
//
// The panel's routing drives it from the edit flow: show() for the item being edited,
// teardownWindow() when none is. Each kind's editor comes through a content factory; a kind
// without one ends its edit again at once (its editor is not part of the program yet).
//
// Created lazily by the panel controller; lives as long as it. GUI thread only.
class EditorWindowController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorWindowController)

public:
    // What the window edits. Two kinds are the same when their case and their item's id are.
    struct Kind
    {
        enum class Case { image, text };

        Case kind = Case::text;
        ClipboardItem item;

        static Kind image(const ClipboardItem &item) { return { Case::image, item }; }
        static Kind text(const ClipboardItem &item) { return { Case::text, item }; }
        bool operator==(const Kind &other) const
        {
            return kind == other.kind && item.id == other.item.id;
        }
    };

    // Makes the editor of a kind as the window's content; the window owns what it returns.
    using ContentFactory = std::function<QWidget *(const Kind &kind, QWidget *parent)>;

    struct Options
    {
        ContentFactory textContent;
        ContentFactory imageContent;
        // The image facts by path, for the default size of an image window.
        ImageEditOverlay::ImageInfoLoader imageInfo;
        // X11 has no end of a live resize: the size is remembered once resizing rested this long.
        std::chrono::milliseconds resizeRest { 500 };
    };

    static constexpr QSize textMinimumSize { 480, 340 };
    static constexpr QSize textDefaultSize { 680, 460 };
    static constexpr QSize imageMinimumSize { 640, 420 };
    // The window is kept this much smaller than the screen's available area.
    static constexpr int screenMargin = 40;

    // The store and the settings must outlive the controller.
    EditorWindowController(ClipboardStore &store, AppSettings &settings, Options options,
                           QObject *parent = nullptr);
    ~EditorWindowController() override;

    // Opens the window for `kind`, or brings the open one forward when it edits the same kind
    // (nothing else changes then). A window open for another item or kind is put away first
    // without saving or asking; only its size is remembered.
    void show(const Kind &kind);
    // Closes the window at once, without saving or asking, and without touching the edit flow.
    void teardownWindow();

    bool hasWindow() const;
    bool isTearingDown() const { return m_isTearingDown; }
    // Whether the active window is the editor window or one of its dialogs and popups. While it
    // is, the panel's key map leaves keys alone.
    bool isKeyWindow() const;
    const std::optional<Kind> &currentKind() const { return m_currentKind; }
    QWidget *window() const;
    // The editor window's toast line (for tests).
    QLabel *toastLabel() const;

    // The content size a window opens at: the remembered size when it has at least the minimum
    // in both sides, else the default; then kept `screenMargin` inside the available area (also
    // below the minimum).
    static QSize initialSize(const QString &saved, QSize minimum, QSize fallback, QSize available);

    // The alert of an edit the store did not take: on `window` when it is shown, else centred on
    // the screen under the pointer. `lockedOut`: another program's lock refused it.
    static void showSaveFailure(QWidget *window, bool lockedOut = false);

protected:
    // The key monitor, installed on the application while a window is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The settings key of a kind's size memory.
    static QString sizeKey(Kind::Case kind);
    // "{w, h}": two numbers in braces, separated by a comma and spaces; none for anything else.
    static std::optional<QSize> parseSize(const QString &text);
    static QString formatSize(QSize size);

    class Window;

    bool handleKey(QWidget &receiver, QKeyEvent &event);
    bool belongsToEditor(const QWidget *window) const;
    bool isDialogPresenting() const;
    bool holdsUnsavedWork() const;
    void endStandIn(const Kind &kind);
    void installKeyMonitor();
    void removeKeyMonitor();
    void saveSize();

    // The close button's road: whether the window may close now.
    bool windowShouldClose();
    bool shouldCloseText(const ClipboardItem &item);
    bool shouldCloseImage(const ClipboardItem &item);
    void windowWillClose();

    void onEditSaveFailed(ItemId id, bool lockedOut = false);
    void onImageEditingItemChanged();
    void setAwaitingImageSave(bool awaiting);
    void showSaveFailure(bool lockedOut = false);
    void updateToast();
    void placeToast();

    ClipboardStore &m_store;
    AppSettings &m_settings;
    Options d;
    // The window is a Window; the toast its child.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_toast;
    std::optional<Kind> m_currentKind;
    bool m_keyMonitorInstalled = false;
    bool m_isTearingDown = false;
    QTimer m_resizeRest;

    // The save a closing window asked for and waits on; set while the store may still decline it.
    std::optional<ItemId> m_committing;
    bool m_committedSaveFailed = false;
    bool m_committedLockedOut = false;
    // Save & Close of an image: the edit as it was, put back when the save fails.
    struct PendingImageSave
    {
        ItemId id;
        EditFlow::ImageComposer composer;
    };
    std::optional<PendingImageSave> m_imageSave;

    // The key monitor's memory: the press last looked at (Qt offers an unaccepted key to each
    // parent of its receiver, through the application's filters again), and whether the last
    // input-method event left a composition open.
    const QEvent *m_lastKeyEvent = nullptr;
    QPointer<QWidget> m_lastKeyReceiver;
    bool m_composing = false;
};

} // namespace mopsel
