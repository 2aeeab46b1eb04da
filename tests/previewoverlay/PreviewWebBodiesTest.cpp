// SPDX-License-Identifier: GPL-3.0-or-later
// The web page preview of a link and the barcode result preview of an image, on a real store
// with a stand-in page that records what it is asked to load and reports as the test says.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include "Core/Localization/L10n.h"
#include "Core/Settings/Motion.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "UI/OverlayWindow/PreviewOverlay/WebLoadingLine.h"

namespace mopsel::test {
namespace {

using Route = PreviewOverlay::Route;
using Resolved = QRCodeService::Resolved;

// Builds overlays and inspects them from outside: widgets by object name, recorded pages in
// m_webViews, opened addresses in m_workspace, copies in m_pasteboard. A page reports when the
// test calls the callbacks in its recorded bindings, so the test decides when loading moves or
// ends.
class PreviewWebBodiesTest : public PreviewOverlayFixture
{
protected:
    // The language is shared by the whole process, so the current one is kept before English is
    // set for the expected texts.
    void SetUp() override
    {
        PreviewOverlayFixture::SetUp();
        m_language = L10n::language();
        L10n::setLanguage(L10n::Language::en);
    }
    // Puts the saved language back even after a test that ended in Chinese or stopped at a failed
    // ASSERT.
    void TearDown() override
    {
        L10n::setLanguage(m_language);
        PreviewOverlayFixture::TearDown();
    }

    // Leaving qr out means an item with no barcode result. The close callback holds this fixture,
    // so an overlay must not outlive the test. The overlay is sized but not shown; tests that need
    // layout or animation call show().
    std::unique_ptr<PreviewOverlay> build(const ClipboardItem &item,
                                          std::optional<Resolved> qr = std::nullopt)
    {
        auto overlay = std::make_unique<PreviewOverlay>(item, qr, [this] { ++m_closed; },
                                                        services());
        overlay->resize(760, 600);
        return overlay;
    }

    // Searches the whole tree below the overlay. A missing name or a wrong type gives null, so the
    // same call also checks that a layout or button is absent.
    template<typename T>
    static T *child(const PreviewOverlay &overlay, const char *name)
    {
        return overlay.findChild<T *>(QString::fromLatin1(name));
    }

    static QString buttonText(const PreviewOverlay &overlay, const char *name)
    {
        auto *button = child<QAbstractButton>(overlay, name);
        return button ? button->text() : QString();
    }

    QString pasteboardText() const { return m_pasteboard.string().value_or(QString()); }

    L10n::Language m_language = L10n::Language::en;
    int m_closed = 0;
};

// The stored content has spaces around the address and a trailing line break, so each place shows
// which form it takes: the page receives the raw string, while the tooltip and the opened address
// are trimmed.
TEST_F(PreviewWebBodiesTest, TheWebBodyNamesTheLinkAndLoadsItsContent)
{
    ClipboardItem link = item(ItemType::url, u"  https://example.org/a?b=1 \n"_qs);
    link.title = u"<b>Example</b>"_qs;
    auto overlay = build(link);
    ASSERT_EQ(overlay->route(), Route::web);
    ASSERT_EQ(m_webViews.size(), 1);
    // The page gets the content as stored; it trims it itself.
    EXPECT_EQ(m_webViews.first().urlString, link.content);

    auto *title = child<QLabel>(*overlay, "webTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"<b>Example</b>"_qs);
    // text() returns the source string in either format, so the check above would pass for rich
    // text too. The format is what makes the tags appear as typed instead of turning the title
    // bold.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->font().pixelSize(), 13);
    auto *address = child<QLabel>(*overlay, "webAddress");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->toolTip(), u"https://example.org/a?b=1"_qs);
    EXPECT_EQ(address->font().pixelSize(), 11);
    EXPECT_EQ(buttonText(*overlay, "openInBrowser"), u"Open in Browser"_qs);
    EXPECT_EQ(child<QAbstractButton>(*overlay, "openInBrowser")->toolTip(), u"Ctrl+O"_qs);

    // Open goes through the store's open of the item: the trimmed web address.
    QTest::mouseClick(child<QAbstractButton>(*overlay, "openInBrowser"), Qt::LeftButton);
    EXPECT_EQ(m_workspace.opened, QList<QUrl> { QUrl(u"https://example.org/a?b=1"_qs) });
    QTest::mouseClick(child<QAbstractButton>(*overlay, "previewClose"), Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);

    L10n::setLanguage(L10n::Language::hant);
    auto chinese = build(link);
    EXPECT_EQ(buttonText(*chinese, "openInBrowser"), u"在瀏覽器開啟"_qs);
}

TEST_F(PreviewWebBodiesTest, ThePagesReportsMoveTheLoadingLine)
{
    m_settings->setInterfaceAnimations(false);
    auto overlay = build(item(ItemType::url, u"https://example.org"_qs));
    overlay->show();
    auto *line = child<WebLoadingLine>(*overlay, "webLoadingLine");
    ASSERT_TRUE(line);
    // From the first frame: there, 2 pixels high, its bar empty.
    EXPECT_TRUE(overlay->webLoading);
    EXPECT_EQ(line->height(), 2);
    EXPECT_EQ(line->shownProgress(), 0.0);

    // This refers into the list of recorded pages, and adding a record may move the list's
    // storage. It is last used before the next overlay is built; later reports go through last().
    const WebViewBindings &page = m_webViews.first().bindings;
    page.progress(0.4);
    page.isLoading(true);
    EXPECT_EQ(overlay->webProgress, 0.4);
    EXPECT_EQ(line->shownProgress(), 0.4) << "no easing with animations off";
    page.progress(1.0);
    page.isLoading(false);
    EXPECT_FALSE(overlay->webLoading);
    EXPECT_EQ(line->maximumHeight(), 0);
    EXPECT_EQ(line->barOpacity(), 0.0);

    // With animations on the bar eases to its width.
    m_settings->setInterfaceAnimations(true);
    auto eased = build(item(ItemType::url, u"https://example.org/2"_qs));
    eased->show();
    auto *easedLine = child<WebLoadingLine>(*eased, "webLoadingLine");
    m_webViews.last().bindings.progress(0.8);
    // No events run between the report and this line, so the easing cannot have ended yet. The
    // wait below turns the event loop and asks for exactly 0.8: the easing must land on the
    // target, not near it.
    EXPECT_LT(easedLine->shownProgress(), 0.8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return easedLine->shownProgress() == 0.8; }, 3000));

    // Reduce motion wins over the setting.
    Motion reduced([] { return std::optional<bool>(true); });
    reduced.refresh();
    // A copy of the services with just the motion source replaced. The animation setting stays on,
    // so a jump straight to 0.6 comes from reduced motion. reduced is declared before the overlay
    // and so outlives it.
    PreviewServices calm = services();
    calm.motion = &reduced;
    PreviewOverlay still(item(ItemType::url, u"https://example.org/3"_qs), std::nullopt, [] {},
                         calm);
    still.resize(760, 600);
    still.show();
    m_webViews.last().bindings.progress(0.6);
    EXPECT_EQ(still.findChild<WebLoadingLine *>()->shownProgress(), 0.6);
}

TEST_F(PreviewWebBodiesTest, AnUnfinishedPageKeepsItsLineAndAReplacedPageIsNotHeard)
{
    const ClipboardItem image = addImage(40, 40);
    auto overlay = build(image, Resolved { Resolved::Kind::url, u"https://example.org/qr"_qs });
    ASSERT_EQ(m_webViews.size(), 1);
    // Copied, not referenced: the callbacks are called below after their page is gone and after a
    // second record has joined the list.
    const WebViewBindings first = m_webViews.first().bindings;
    // Nothing reported: loading stays on and the row keeps its 2 pixels.
    EXPECT_TRUE(overlay->webLoading);
    EXPECT_EQ(child<WebLoadingLine>(*overlay, "webLoadingLine")->height(), 2);

    // Switching to the text layout and back makes a new page; the old one's reports are dropped.
    m_settings->setGenerateLinkPreviews(false);
    // The check follows the setter directly, with no event loop turn, so the page must be gone
    // before the setter returns.
    EXPECT_TRUE(m_webViews.first().page.isNull()) << "the page goes with the link layout";
    m_settings->setGenerateLinkPreviews(true);
    ASSERT_EQ(m_webViews.size(), 2);
    // The stale values differ from a new page's state, 0.9 against 0.0 and false against true, so
    // a report that slipped through would fail one of the checks.
    first.progress(0.9);
    first.isLoading(false);
    EXPECT_EQ(overlay->webProgress, 0.0);
    EXPECT_TRUE(overlay->webLoading);
}

TEST_F(PreviewWebBodiesTest, TheBarcodeLayoutFollowsThePayloadAndTheSetting)
{
    const ClipboardItem image = addImage(40, 40);
    // The two leading spaces tell the raw payload from the trimmed address: tooltip, page, copy
    // and text view keep them, the opened address does not.
    const QString payload = u"  https://example.org/qr?x=1"_qs;
    auto overlay = build(image, Resolved { Resolved::Kind::url, payload });

    // Link layout: the payload verbatim in the header, copy and open, then the live page.
    ASSERT_TRUE(child<QWidget>(*overlay, "barcodeLinkLayout"));
    auto *shown = child<QLabel>(*overlay, "barcodePayload");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toolTip(), payload);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->font().pixelSize(), 12);
    auto *header = child<QWidget>(*overlay, "barcodeHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->findChild<QLabel *>()->property("symbol").toString(), u"qrcode"_qs);
    EXPECT_EQ(buttonText(*overlay, "copyPayload"), u"Copy Link"_qs);
    EXPECT_EQ(buttonText(*overlay, "openInBrowser"), u"Open in Browser"_qs);
    ASSERT_EQ(m_webViews.size(), 1);
    EXPECT_EQ(m_webViews.first().urlString, payload);

    // Copy writes the raw payload, leading spaces included; open takes the trimmed address.
    QTest::mouseClick(child<QAbstractButton>(*overlay, "copyPayload"), Qt::LeftButton);
    EXPECT_EQ(pasteboardText(), payload);
    EXPECT_FALSE(m_pasteboard.isOwnContent()) << "the monitor must see it as a new copy";
    QTest::mouseClick(child<QAbstractButton>(*overlay, "openInBrowser"), Qt::LeftButton);
    EXPECT_EQ(m_workspace.opened, QList<QUrl> { QUrl(u"https://example.org/qr?x=1"_qs) });

    // Link previews off: the text layout, switched while open.
    m_settings->setGenerateLinkPreviews(false);
    EXPECT_FALSE(child<QWidget>(*overlay, "barcodeLinkLayout"));
    ASSERT_TRUE(child<QWidget>(*overlay, "barcodeTextLayout"));
    EXPECT_EQ(child<QLabel>(*overlay, "barcodeTitle")->text(), u"QR Code Content"_qs);
    EXPECT_EQ(buttonText(*overlay, "copyPayload"), u"Copy Content"_qs);
    EXPECT_EQ(buttonText(*overlay, "openInBrowser"), u"Open in Browser"_qs);
    auto *text = child<QTextEdit>(*overlay, "barcodeText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), payload);
    EXPECT_EQ(text->font().pixelSize(), 17);
    EXPECT_EQ(text->document()->documentMargin(), 20);
    EXPECT_EQ(m_webViews.size(), 1) << "no page for the text layout";
    m_settings->setGenerateLinkPreviews(true);
    EXPECT_TRUE(child<QWidget>(*overlay, "barcodeLinkLayout"));
}

TEST_F(PreviewWebBodiesTest, ATextPayloadHasNoOpenButtonAndLongOnesScroll)
{
    const ClipboardItem image = addImage(40, 40);
    // The bracketed word looks like a markup tag. Read as HTML it would vanish from the plain
    // text, so the equality below shows that the payload is taken literally.
    const QString wifi = u"WIFI:S:Home;T:WPA;P:<secret>;;"_qs;
    auto overlay = build(image, Resolved { Resolved::Kind::text, wifi });
    ASSERT_TRUE(child<QWidget>(*overlay, "barcodeTextLayout"));
    EXPECT_FALSE(child<QAbstractButton>(*overlay, "openInBrowser"));
    EXPECT_EQ(child<QTextEdit>(*overlay, "barcodeText")->toPlainText(), wifi);
    QTest::mouseClick(child<QAbstractButton>(*overlay, "copyPayload"), Qt::LeftButton);
    EXPECT_EQ(pasteboardText(), wifi);

    // Only web addresses open.
    for (const QString &other : { u"ftp://example.org/x"_qs, u"javascript:alert(1)"_qs }) {
        // Both payloads are marked Kind::url, yet neither gets a button: the scheme decides, not
        // the kind given with the barcode result.
        auto odd = build(image, Resolved { Resolved::Kind::url, other });
        EXPECT_FALSE(child<QAbstractButton>(*odd, "openInBrowser")) << other.toStdString();
    }

    QString longText;
    for (int i = 0; i < 400; ++i)
        longText += u"line %1 of a long payload\n"_qs.arg(i);
    auto longOne = build(image, Resolved { Resolved::Kind::text, longText });
    longOne->show();
    auto *text = child<QTextEdit>(*longOne, "barcodeText");
    // The scroll range depends on the layout of the shown widget, hence the wait. A maximum above
    // 0 means the 400 lines are taller than the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->verticalScrollBar()->maximum() > 0; }, 3000));
    EXPECT_EQ(text->toPlainText(), longText) << "nothing is cut";

    L10n::setLanguage(L10n::Language::hant);
    auto chinese = build(image, Resolved { Resolved::Kind::text, wifi });
    EXPECT_EQ(child<QLabel>(*chinese, "barcodeTitle")->text(), u"QR code 內容"_qs);
    EXPECT_EQ(buttonText(*chinese, "copyPayload"), u"複製內容"_qs);
    auto chineseLink = build(image, Resolved { Resolved::Kind::url, u"https://example.org"_qs });
    EXPECT_EQ(buttonText(*chineseLink, "copyPayload"), u"複製連結"_qs);
    EXPECT_EQ(buttonText(*chineseLink, "openInBrowser"), u"在瀏覽器開啟"_qs);
}

} // namespace
} // namespace mopsel::test
