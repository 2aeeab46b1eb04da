// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "Core/Panel/EditFlow.h"

using namespace mopsel;
using namespace Qt::StringLiterals;

namespace {

// Checks which save and remove requests EditFlow emits when pending edits are committed or
// discarded, and when its setters notify. A Recorder connected to the flow turns the requests into
// short strings, so content and order are compared together. The main table runs on a fresh flow
// per case, once with commit and once with discard, and expects drafts, pending id, composer and
// dirty flag to be cleared either way. The later tests cover the composed picture, a slot that
// clears state during the save, and notification counts.
ClipboardItem textItem(qint64 id, const QString &content)
{
    ClipboardItem item;
    item.id = ItemId { id };
    item.content = content;
    return item;
}

// Records what the store would have been asked to do, in order.
struct Recorder
{
    // The lambdas hold this Recorder's address, so it must stay in place and alive while the flow
    // can emit. With the flow as context object, the connections end when the flow is destroyed.
    explicit Recorder(EditFlow &flow)
    {
        QObject::connect(&flow, &EditFlow::saveEditRequested, &flow,
                         [this](const ClipboardItem &item, const QString &text) {
                             calls << u"plain %1 %2"_s.arg(item.id.value).arg(text);
                         });
        QObject::connect(
            &flow, &EditFlow::saveRichEditRequested, &flow,
            [this](const ClipboardItem &item, const QByteArray &rtf, const QString &plain) {
                // The id fills %1 first, then the two-argument arg fills %2 and %3 in one pass, so
                // a percent sequence inside the RTF is not taken for a placeholder.
                calls << u"rich %1 %2 %3"_s.arg(item.id.value).arg(QString::fromUtf8(rtf), plain);
            });
        QObject::connect(&flow, &EditFlow::saveImageEditRequested, &flow,
                         [this](const ClipboardItem &item, const QImage &image) {
                             calls << u"image %1"_s.arg(item.id.value);
                             lastImage = image;
                         });
        // Despite its name, the signal is also expected for a new item that was given text: after
        // the save on commit, and on its own on discard.
        QObject::connect(&flow, &EditFlow::removeEmptyPendingItemRequested, &flow,
                         [this](ItemId id) { calls << u"remove %1"_s.arg(id.value); });
    }
    QStringList calls;
    QImage lastImage;
};

QImage redSquare()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

TEST(EditFlowCommit, SavesWhatTheEditorsHold)
{
    struct Case
    {
        const char *name;
        std::function<void(EditFlow &)> setup;
        QStringList expectedOnCommit;
        QStringList expectedOnDiscard;
    };
    // The first case sets a draft without an item: nothing is emitted, yet the draft must be gone
    // afterwards.
    const Case cases[] = {
        { "nothing open", [](EditFlow &f) { f.setEditingDraft(u"stray"_s); }, {}, {} },
        { "changed plain text is saved",
          [](EditFlow &f) {
              f.setEditingItem(textItem(1, u"old"_s));
              f.setEditingDraft(u"new"_s);
          },
          { u"plain 1 new"_s },
          {} },
        { "unchanged text saves nothing",
          [](EditFlow &f) {
              f.setEditingItem(textItem(1, u"same"_s));
              f.setEditingDraft(u"same"_s);
          },
          {},
          {} },
        { "rich text wins over plain, even unchanged",
          [](EditFlow &f) {
              f.setEditingItem(textItem(2, u"p"_s));
              f.setEditingDraft(u"other"_s);
              // Both drafts are set and the plain one differs, but only the rich request may come,
              // carrying the rich draft's own plain text "p" and not "other".
              f.setEditingRichDraft(EditFlow::RichDraft { "{\\rtf1 p}", u"p"_s });
          },
          { u"rich 2 {\\rtf1 p} p"_s },
          {} },
        { "empty new item is removed once",
          [](EditFlow &f) {
              // Draft and content are both empty, so there is nothing to save; the pending id 9 is
              // still handed over by one request.
              f.setPendingNewItemID(ItemId { 9 });
              f.setEditingItem(textItem(9, QString()));
              f.setEditingDraft(QString());
          },
          { u"remove 9"_s },
          { u"remove 9"_s } },
        { "a changed new item is saved, then handed over",
          [](EditFlow &f) {
              f.setPendingNewItemID(ItemId { 9 });
              f.setEditingItem(textItem(9, QString()));
              f.setEditingDraft(u"typed"_s);
          },
          { u"plain 9 typed"_s, u"remove 9"_s },
          { u"remove 9"_s } },
        { "only a changed image is saved",
          [](EditFlow &f) {
              f.setImageEditingItem(textItem(5, u"/files/a.png"_s));
              f.setImageEditComposer([] { return std::optional<QImage>(redSquare()); });
              // The dirty flag is needed besides the composer: the next case leaves it unset and
              // expects no save, though its composer yields the same picture.
              f.setImageEditDirty(true);
          },
          { u"image 5"_s },
          {} },
        { "an unchanged image with a composer saves nothing",
          [](EditFlow &f) {
              f.setImageEditingItem(textItem(5, u"/files/a.png"_s));
              f.setImageEditComposer([] { return std::optional<QImage>(redSquare()); });
          },
          {},
          {} },
        { "a composer that renders nothing saves nothing",
          [](EditFlow &f) {
              f.setImageEditingItem(textItem(5, u"/files/a.png"_s));
              f.setImageEditComposer([] { return std::optional<QImage>(); });
              f.setImageEditDirty(true);
          },
          {},
          {} },
        { "an empty image saves nothing",
          [](EditFlow &f) {
              f.setImageEditingItem(textItem(5, u"/files/a.png"_s));
              // The optional holds a value here, but that value is a null image, so checking the
              // optional alone would not stop the save.
              f.setImageEditComposer([] { return std::optional<QImage>(QImage()); });
              f.setImageEditDirty(true);
          },
          {},
          {} },
    };
    for (const bool commit : { true, false }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (commit ? " (commit)" : " (discard)"));
            EditFlow flow;
            Recorder recorder(flow);
            c.setup(flow);
            // Taken after setup and before the edits end, to show that neither path replaces the
            // open item by itself.
            const std::optional<ClipboardItem> open = flow.editingItem();
            if (commit)
                flow.commitPendingEdits();
            else
                flow.discardPendingEdits();
            EXPECT_EQ(recorder.calls, commit ? c.expectedOnCommit : c.expectedOnDiscard);
            EXPECT_FALSE(flow.editingDraft().has_value());
            EXPECT_FALSE(flow.editingRichDraft().has_value());
            EXPECT_FALSE(flow.pendingNewItemID().has_value());
            EXPECT_FALSE(flow.imageEditComposer());
            EXPECT_FALSE(flow.imageEditDirty());
            EXPECT_EQ(flow.editingItem(), open); // left to the saves and the callers
        }
    }
}

// The store encodes the image on its writer; the commit hands over the composer's picture.
TEST(EditFlowCommit, SavesTheComposersImage)
{
    EditFlow flow;
    Recorder recorder(flow);
    flow.setImageEditingItem(textItem(5, u"/files/a.png"_s));
    flow.setImageEditComposer([] { return std::optional<QImage>(redSquare()); });
    flow.setImageEditDirty(true);
    flow.commitPendingEdits();
    ASSERT_EQ(recorder.lastImage.size(), QSize(4, 4));
    EXPECT_EQ(recorder.lastImage.pixelColor(0, 0), QColor(Qt::red));
}

// The store's save clears the pending id itself while it runs; the commit must not hand the
// item over a second time.
TEST(EditFlowCommit, StoreSaveThatClearsThePendingItemIsNotFollowedByASecondRemoval)
{
    EditFlow flow;
    Recorder recorder(flow);
    // Slots run in the order they were connected, so the Recorder notes the plain save before this
    // slot plays the store and emits the removal from within it.
    QObject::connect(&flow, &EditFlow::saveEditRequested, &flow, [&flow] {
        flow.setEditingDraft(std::nullopt);
        flow.setEditingItem(std::nullopt);
        if (const std::optional<ItemId> id = flow.pendingNewItemID()) {
            // Cleared before emitting, so the commit finds no pending id once the save signal
            // returns; the local copy still carries the 3.
            flow.setPendingNewItemID(std::nullopt);
            Q_EMIT flow.removeEmptyPendingItemRequested(*id);
        }
    });
    flow.setPendingNewItemID(ItemId { 3 });
    flow.setEditingItem(textItem(3, QString()));
    flow.setEditingDraft(u"hello"_s);
    flow.commitPendingEdits();
    EXPECT_EQ(recorder.calls, QStringList({ u"plain 3 hello"_s, u"remove 3"_s }));
    EXPECT_FALSE(flow.editingItem().has_value());
}

TEST(EditFlowFields, AssignmentRules)
{
    EditFlow flow;
    QSignalSpy overlay(&flow, &EditFlow::overlayStateChanged);
    QSignalSpy editing(&flow, &EditFlow::editingItemChanged);
    QSignalSpy imageEditing(&flow, &EditFlow::imageEditingItemChanged);
    flow.setEditingItem(textItem(1, u"a"_s));
    flow.setEditingItem(textItem(1, u"a"_s));
    flow.setImageEditingItem(std::nullopt);
    // Two equal assignments make one change and empty to empty makes none, but overlayStateChanged
    // counts all three setter calls.
    EXPECT_EQ(editing.count(), 1);
    EXPECT_EQ(imageEditing.count(), 0);
    EXPECT_EQ(overlay.count(), 3);

    QSignalSpy renaming(&flow, &EditFlow::renamingItemIDChanged);
    QSignalSpy ended(&flow, &EditFlow::renameEnded);
    flow.setRenamingItemID(std::nullopt);
    flow.setRenamingItemID(ItemId { 1 });
    flow.setRenamingItemID(ItemId { 2 });
    // Going from 1 to 2 switches the rename without ending it; renameEnded comes once, at the step
    // from 2 to empty. The five assignments hold three changes: 1, 2, empty.
    EXPECT_EQ(ended.count(), 0);
    flow.setRenamingItemID(std::nullopt);
    flow.setRenamingItemID(std::nullopt);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(renaming.count(), 3);

    QSignalSpy escape(&flow, &EditFlow::imageEditEscapeRequestChanged);
    QSignalSpy remove(&flow, &EditFlow::imageEditDeleteRequestChanged);
    flow.requestImageEditEscape();
    flow.setImageEditEscapeRequest(flow.imageEditEscapeRequest());
    flow.requestImageEditDelete();
    flow.requestImageEditDelete();
    EXPECT_EQ(escape.count(), 1);
    EXPECT_EQ(remove.count(), 2);
    // The request is a counter: two requests bring it to 2, so a repeated one is still seen as a
    // change.
    EXPECT_EQ(flow.imageEditDeleteRequest(), 2);
}

} // namespace
