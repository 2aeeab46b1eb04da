// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Update/FeedSignature.h"

#include <memory>
#include <optional>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace mopsel::FeedSignature {

namespace {

// Checks an Ed25519 signature over a byte string through OpenSSL's EVP interface. verify decodes
// the signature text, wraps the raw key in an EVP_PKEY and runs a one-shot verification; a failure
// at each of these steps gives false. The OpenSSL objects sit in unique_ptrs with the deleters
// below, so early returns release them too.
constexpr qsizetype signatureBytes = 64;

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

KeyPointer makePublicKey(const QByteArray &raw)
{
    if (raw.size() != publicKeyBytes)
        return {};
    KeyPointer key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(raw), size_t(raw.size())));
    // Failures leave entries in the thread's OpenSSL error queue; nobody reads them.
    ERR_clear_error();
    return key;
}

} // namespace

std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    // The abort option refuses characters outside the alphabet, which Qt would otherwise skip. It
    // would also refuse a trailing newline, hence the trim first.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey)
{
    const std::optional<QByteArray> signature = decodeBase64(signatureText);
    if (!signature || signature->size() != signatureBytes)
        return false;
    const KeyPointer key = makePublicKey(publicKey);
    const ContextPointer context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
    // separate one. Results are compared with 1 since errors may be negative, which would count as
    // true.
    const bool valid
        = EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), bytes(*signature), size_t(signature->size()),
                            bytes(feed), size_t(feed.size()))
            == 1;
    ERR_clear_error();
    return valid;
}

} // namespace mopsel::FeedSignature
