// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QString>

#include "Core/Support/Result.h"

using mopsel::Result;
using mopsel::Unexpected;

TEST(Result, CarriesValueOrError)
{
    Result<int, QString> ok = 42;
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 42);

    // Wrapping the text in Unexpected selects the error half; a bare value selects the other, even
    // when both types are the same.
    Result<int, QString> failed = Unexpected(QStringLiteral("broken"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), QStringLiteral("broken"));
    EXPECT_EQ(failed.value_or(7), 7);

    // Same type on both sides must still tell the halves apart.
    Result<QString, QString> sameTypes = Unexpected(QStringLiteral("e"));
    EXPECT_FALSE(sameTypes.has_value());

    // With no value to carry, default construction means success, so only a failure has to be
    // spelled out.
    Result<void, QString> done;
    EXPECT_TRUE(done.has_value());
    Result<void, QString> notDone = Unexpected(QStringLiteral("no"));
    EXPECT_EQ(notDone.error(), QStringLiteral("no"));
}
