// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include "UI/OverlayWindow/Editor/EditorWindowController.h"
#include "storeimages/ImageStoreFixture.h"

namespace mopsel::test {

// A real store and database with the editor window controller on top, driven through the edit
// flow as the panel's routing drives it. Each kind's content is a field: typing into it in the
// text kind writes the draft; in the image kind it marks the edit unsaved with a composer that
// renders a 30 × 20 image.
class EditorFixture : public ImageStoreFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The controller, with the routing's rule connected to the edit flow: an image item wins,
    // else the text item, else dismiss().
    EditorWindowController &makeController(EditorWindowController::Options options = {});
    EditorWindowController::Options testContents();

    // A text item as the panel hands it to an editor: whole, though the list holds none of it.
    ClipboardItem addText(const QString &text);
    // The whole content of the item the history holds under `id`; empty when there is none.
    QString liveText(ItemId id);
    QLineEdit *field() const;
    // Types into the content's field (through the application's event filters).
    void type(const QString &text);
    // Runs `step` inside the modal alert with the message `message` once it is on screen.
    void whileAlert(const QString &message, std::function<void(QMessageBox &box)> step);
    void clickButton(QMessageBox &box, const QString &title);
    QString savedSize(const char *key) const;

    std::unique_ptr<EditorWindowController> m_controller;
    int m_contentsMade = 0;
    int m_composerCalls = 0;
};

} // namespace mopsel::test
