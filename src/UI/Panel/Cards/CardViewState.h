// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include "Services/Highlighting/CodeHighlighter.h"
#include "UI/Panel/Cards/FileCardBody.h"

namespace mopsel {

// What a card learns about its item in the background, plus its hover state. Starts empty when
// the item's id enters a card list and is dropped when the id leaves it (CardStateCache); only
// the card's loaders write it, except `hovered`. Images are QImage because loaders produce them
// off the GUI thread; a null image is "none".
struct CardViewState
{
    bool hovered = false;
    bool fileMissing = false;
    bool isCode = false;
    bool isMarkdown = false;
    // The code's colouring over the item's text; none until the content loader ran.
    std::optional<QList<CodeHighlighter::Range>> highlighted;
    std::optional<QColor> swatchColor;
    QImage albumArt;
    QImage thumb;
    bool thumbLoadFailed = false;
    QString footerText;
    QImage ogImage;
    QImage faviconImage;
    bool containsChinese = false;
    // The whole stored preview of a text the list does not hold (a plain text), read before the
    // card's first paint: what the card shows of it.
    std::optional<QString> shownText;
    // What a file card's body found (its files, thumbnail, snippet or facts).
    FileCardBody::State fileBody;
};

} // namespace mopsel
