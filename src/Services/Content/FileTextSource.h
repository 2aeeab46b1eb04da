// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QString>
#include <QStringView>

namespace mopsel::FileTextSource {

// The lower-case extensions of files shown as plain text or code, and of markdown files.
inline constexpr std::array<QStringView, 30> textExtensions {
    u"txt", u"log",  u"json", u"csv", u"tsv", u"yaml", u"yml",   u"xml", u"toml", u"ini",
    u"sh",  u"zsh",  u"bash", u"py",  u"rb",  u"js",   u"ts",    u"swift", u"java", u"kt",
    u"go",  u"rs",   u"c",    u"cpp", u"h",   u"sql",  u"conf",  u"cfg", u"plist", u"env",
};
inline constexpr std::array<QStringView, 2> markdownExtensions { u"md", u"markdown" };

bool isTextExtension(QStringView lowerCaseExtension);
bool isMarkdownExtension(QStringView lowerCaseExtension);

// Reads the text of a file: nothing when it is too large or cannot be decoded as text, else the
// decoded text. Must be callable on any thread; the file cards call it on their file pool.
using Load = std::function<std::optional<QString>(const QString &path)>;

// Stand-in for the document previews' text loader until that loader exists: it answers nothing
// for every file, so a text or markdown file's card shows its information panel.
std::optional<QString> standInLoad(const QString &path);

} // namespace mopsel::FileTextSource
