// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

class EditFlow;

// What the overlay routing and the keyboard map need of the editor window's owner. Made on
// first use by the panel controller, lives as long as it. GUI thread only.
class EditorWindows
{
public:
    enum class Kind {
        text,
        image,
    };

    EditorWindows() = default;
    virtual ~EditorWindows() = default;
    EditorWindows(const EditorWindows &) = delete;
    EditorWindows &operator=(const EditorWindows &) = delete;

    // Brings an open window showing this item in this kind to the front as the key window;
    // otherwise tears an open window down and opens a new editor for the item.
    virtual void show(Kind kind, const ClipboardItem &item) = 0;
    // Closes an open window without asking anything.
    virtual void teardownWindow() = 0;
    virtual bool hasWindow() const = 0;
    virtual bool isTearingDown() const = 0;
    // The editor window, or a window whose parent chain leads to it, has the keyboard.
    virtual bool isKeyWindow() const = 0;
    // Whether a file card's image is to become an image card before it is edited.
    virtual bool askConvertToImage() = 0;
};

// Until the editor window exists: an editor asked for is given up again on the next turn of
// the event loop (the editing items are cleared), so the panel never stays hidden behind an
// editor that does not exist; the convert question answers no.
class NoEditorWindows final : public EditorWindows
{
public:
    explicit NoEditorWindows(EditFlow &edit)
        : m_edit(edit)
    {
    }

    void show(Kind kind, const ClipboardItem &item) override;
    void teardownWindow() override { }
    bool hasWindow() const override { return false; }
    bool isTearingDown() const override { return false; }
    bool isKeyWindow() const override { return false; }
    bool askConvertToImage() override { return false; }

private:
    EditFlow &m_edit;
};

} // namespace mopsel
