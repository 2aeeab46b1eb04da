// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Panel/CardLoading/CardLoaderScheduler.h"

class QThreadPool;

namespace mopsel {

class MusicArtworkService;

// The album-art loader of the cards: for a plain-text card, the artwork kept on disk for the
// track its title and preview stand for, read and decoded on `pool`; none when no file is kept,
// which replaces what the card showed. It never fetches. A card that turned out to be a colour
// keeps no artwork; other items are left alone. The service and the pool must outlive the
// scheduler that runs it.
CardLoaderScheduler::Loader albumArtLoader(MusicArtworkService &artwork, QThreadPool &pool);

} // namespace mopsel
