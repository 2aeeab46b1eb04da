// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QString>

// Part of the recognition module (see Services/Recognition/RecognitionModule.h): the program
// reaches it through that module's interface, never by linking it.
namespace mopsel::TesseractReader {

// The text lines of a Format_Grayscale8 image (Traditional Chinese, Simplified Chinese and
// English, in that order), lines of low confidence read again by the Chinese models alone and
// noise dropped, joined by single spaces. Each thread keeps its own engine, made on its first
// call and let go when the thread ends; OpenMP teams are switched off on it. Nothing when there
// is no text or the language data is missing (logged).
std::optional<QString> recognize(const QImage &gray);

} // namespace mopsel::TesseractReader
