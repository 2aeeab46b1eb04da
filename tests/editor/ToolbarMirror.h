// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/FilterPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/Editor/ResizePopover.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"

namespace mopsel::test {

// The program's toolbar rebuilt here on an image of the same size: where its controls lie for an
// editor of a given width, in the program's style and language.
class ToolbarMirror
{
public:
    explicit ToolbarMirror(QSize imageSize)
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QImage image(imageSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        ClipboardItem item;
        item.type = ItemType::image;
        item.content = m_dir.filePath(QStringLiteral("mirror.png"));
        image.save(item.content);
        m_state = std::make_unique<ImageEditState>(item, m_store);
        m_state->startLoading();
        if (!QTest::qWaitFor([&] { return !m_state->isLoading(); }, 10000))
            ADD_FAILURE() << "the mirror's image did not load";
        m_toolbar = std::make_unique<ImageEditToolbar>(*m_state);
        m_toolbar->setAttribute(Qt::WA_DontShowOnScreen);
        m_toolbar->show();
    }

    // The centre of a control in the toolbar of an editor `width` wide; none when the
    // arrangement shown at that width lacks it.
    std::optional<QPoint> centre(ImageEditToolbar::Control control, int width, bool cropMode)
    {
        m_state->setCropMode(cropMode);
        m_toolbar->resize(width, ImageEditToolbar::height);
        QApplication::processEvents();
        m_toolbar->refresh();
        const QAbstractButton *button = m_toolbar->control(control);
        if (!button)
            return std::nullopt;
        return button->mapTo(m_toolbar.get(), button->rect().center());
    }
    int controlHeight(ImageEditToolbar::Control control, int width)
    {
        m_toolbar->resize(width, ImageEditToolbar::height);
        QApplication::processEvents();
        return m_toolbar->control(control)->height();
    }
    QPoint titleCentre(int width)
    {
        m_toolbar->resize(width, ImageEditToolbar::height);
        QApplication::processEvents();
        const QWidget *title = m_toolbar->titleGroup();
        return title->mapTo(m_toolbar.get(), title->rect().center());
    }
    // Where a control of the resize popover lies, relative to the centre of the popover's top
    // edge (its anchor's bottom centre), laid out without showing it.
    QPoint inResizePopover(const std::function<QWidget *(ResizePopover &)> &control)
    {
        EditorPopover *popover = m_toolbar->resizePopover();
        popover->adjustSize();
        popover->layout()->activate();
        auto &content = *static_cast<ResizePopover *>(popover->content());
        content.layout()->activate();
        const QWidget *widget = control(content);
        return widget->mapTo(popover, widget->rect().center()) - QPoint(popover->width() / 2, 0);
    }
    // Where the filter popover's cell `index` lies (0 Original, then the effects in order),
    // relative to the centre of the popover's top edge, once the thumbnails are made.
    std::optional<QPoint> inFilterPopover(int index)
    {
        m_state->prepareFilterThumbs();
        if (!QTest::qWaitFor([&] { return !m_state->filters().filterThumbs().isEmpty(); }, 10000))
            return std::nullopt;
        // Laid out by showing it, never on the screen (so it grabs nothing).
        EditorPopover *popover = m_toolbar->filterPopover();
        popover->setAttribute(Qt::WA_DontShowOnScreen);
        popover->adjustSize();
        popover->show();
        QApplication::processEvents();
        auto &content = *static_cast<FilterPopover *>(popover->content());
        std::optional<QPoint> centre;
        if (index < content.cells().size()) {
            const QWidget *cell = content.cells().at(index);
            centre = cell->mapTo(popover, cell->rect().center()) - QPoint(popover->width() / 2, 0);
        }
        popover->hide();
        return centre;
    }
    bool isCompact(int width)
    {
        m_toolbar->resize(width, ImageEditToolbar::height);
        QApplication::processEvents();
        return m_toolbar->isCompact();
    }

private:
    QTemporaryDir m_dir;
    AppSettings m_settings { std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("mirror.conf")),
                                                         QSettings::IniFormat) };
    Storage m_storage { m_dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard m_pasteboard;
    test::NoWorkspace m_workspace;
    MusicMetadataService::PendingTracks m_pending;
    ClipboardStore m_store { m_storage, m_settings, m_pasteboard, m_workspace, m_pending };
    std::unique_ptr<ImageEditState> m_state;
    std::unique_ptr<ImageEditToolbar> m_toolbar;
};

} // namespace mopsel::test
