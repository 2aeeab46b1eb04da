// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The sizes at which a stored text is handled differently because of its size alone. Each can be
// lowered for the tests of the built program through the environment (the variable named beside
// it), so that they reach the same roads with texts small enough for a test. Any thread.
namespace mopsel::TextLimits {

// A stored text longer than this (UTF-8 bytes) is read away from the GUI thread wherever it is
// given away (a paste, a copy, a drag, a share, the editor), and the light preview reads only
// its start. Below it a read on the spot costs a few milliseconds; a copied log of 200 MiB held
// the interface for most of a minute. MOPSEL_OFF_THREAD_TEXT_BYTES.
inline constexpr qsizetype defaultOffThreadBytes = 4 * 1024 * 1024;
qsizetype offThreadBytes();

// The longest text the text editor opens (UTF-8 bytes); a longer one is refused with a message
// saying so. Its view lays out the whole text before it shows the caret after the last
// character: about 0.6 s of processor time per MiB of lines, 1.5 s per MiB of one long line, so
// 2 MiB open within 3 s, and a copied log of 200 MiB never would. MOPSEL_EDITABLE_TEXT_BYTES.
inline constexpr qsizetype defaultEditableBytes = 2 * 1024 * 1024;
qsizetype editableBytes();

} // namespace mopsel::TextLimits
