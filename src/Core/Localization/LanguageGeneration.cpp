// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/LanguageGeneration.h"

#include <algorithm>
#include <vector>

namespace mopsel {

namespace {

// Live instances; all on the GUI thread, like the language switch that notifies them.
std::vector<LanguageGeneration *> &instances()
{
    static std::vector<LanguageGeneration *> list;
    return list;
}

} // namespace

LanguageGeneration::LanguageGeneration(QObject *parent)
    : QObject(parent)
{
    instances().push_back(this);
}

LanguageGeneration::~LanguageGeneration()
{
    auto &list = instances();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int LanguageGeneration::value() const
{
    return L10n::generation();
}

void LanguageGeneration::notifyAll(int value)
{
    // A copy: a slot may destroy a window that owns an instance.
    const std::vector<LanguageGeneration *> list = instances();
    for (LanguageGeneration *generation : list) {
        if (std::find(instances().begin(), instances().end(), generation) != instances().end())
            Q_EMIT generation->valueChanged(value);
    }
}

} // namespace mopsel
