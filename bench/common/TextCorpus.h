// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <random>

#include <QString>
#include <QStringList>

namespace mopsel::bench {

// Pseudo-text of a history with a realistic spread of trigrams: 4 to 40 words drawn from a small
// vocabulary (some Chinese, and `extraWords` after it), a link in every seventh item, and the
// index in base 36 at the end, so no two items are the same. The same seed and words give the
// same texts, run after run.
inline QString corpusText(std::mt19937 &random, int index, const QStringList &extraWords = {})
{
    static const QStringList baseWords = {
        QStringLiteral("clipboard"), QStringLiteral("manager"),  QStringLiteral("history"),
        QStringLiteral("meeting"),   QStringLiteral("tomorrow"), QStringLiteral("function"),
        QStringLiteral("return"),    QStringLiteral("value"),    QStringLiteral("password"),
        QStringLiteral("address"),   QStringLiteral("invoice"),  QStringLiteral("number"),
        QStringLiteral("please"),    QStringLiteral("review"),   QStringLiteral("changes"),
        QStringLiteral("剪貼簿"),    QStringLiteral("歷史記錄"), QStringLiteral("會議"),
        QStringLiteral("git"),       QStringLiteral("commit"),   QStringLiteral("docker"),
        QStringLiteral("select"),    QStringLiteral("from"),     QStringLiteral("where"),
    };
    const QStringList words = extraWords.isEmpty() ? baseWords : baseWords + extraWords;
    std::uniform_int_distribution<int> wordCount(4, 40);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    QString text;
    const int n = wordCount(random);
    for (int i = 0; i < n; ++i) {
        if (i)
            text += u' ';
        text += words[pick(random)];
    }
    if (index % 7 == 0)
        text += QStringLiteral(" https://example.org/page/") + QString::number(index);
    text += u' ' + QString::number(index, 36);
    return text;
}

} // namespace mopsel::bench
