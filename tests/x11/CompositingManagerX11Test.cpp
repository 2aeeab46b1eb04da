// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QTest>

#include "Platform/X11/X11CompositingManager.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Another client that takes the compositing manager's selection the way one does at start.
class FakeCompositor
{
public:
    FakeCompositor()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(name.size()),
                                                  name.constData()),
                                  nullptr),
            &std::free);
        xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    ~FakeCompositor() { xcb_disconnect(m_connection); }
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

private:
    xcb_connection_t *m_connection = nullptr;
};

TEST(X11CompositingManager, FollowsTheOwnerOfTheCompositingSelection)
{
    if (!test::isX11())
        GTEST_SKIP() << "needs the X server";
    X11CompositingManager manager;
    if (manager.isRunning())
        GTEST_SKIP() << "a compositing manager already runs on this display";
    QList<bool> changes;
    manager.setChangeHandler([&changes](bool running) { changes.append(running); });

    auto compositor = std::make_unique<FakeCompositor>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty(); }, 3000));
    EXPECT_EQ(changes, QList<bool> { true });
    EXPECT_TRUE(manager.isRunning());
    // A second manager made now asks the server and agrees.
    EXPECT_TRUE(X11CompositingManager().isRunning());

    // The compositor's client goes away with its selection.
    compositor.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, 3000));
    EXPECT_EQ(changes, (QList<bool> { true, false }));
    EXPECT_FALSE(manager.isRunning());
}

} // namespace
} // namespace mopsel
