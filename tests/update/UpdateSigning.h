// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

namespace mopsel::test {

// An Ed25519 key pair made for one test, to sign feeds as a release would.
class SigningKey
{
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // Base64 of the 32 raw public-key bytes, as the build is configured with.
    QString publicKeyBase64() const;
    // Base64 of the 64-byte signature of `message`, as published beside the feed.
    QByteArray sign(const QByteArray &message) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

} // namespace mopsel::test
