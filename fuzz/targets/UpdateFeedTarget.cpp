// SPDX-License-Identifier: GPL-3.0-or-later
// The update feed and its signature as an update check receives them. The first line of the
// input is the signature's text, the rest the feed. A release the reader picks is newer than the
// running version and opens an http or https page; the signature check says yes to the feed
// signed with the key and no once a byte of it changed.
#include <memory>

#include <openssl/evp.h>

#include <QVersionNumber>

#include "FuzzTargets.h"
#include "Services/Update/FeedSignature.h"
#include "Services/Update/UpdateFeed.h"

namespace mopsel::fuzz {

namespace {

struct Key
{
    EVP_PKEY *key = nullptr;
    QByteArray publicKey;
};

// A key of the target's own, the same on every run.
const Key &signingKey()
{
    static const Key key = [] {
        Key made;
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i)
            seed[i] = static_cast<unsigned char>(i * 7 + 1);
        made.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
        MOPSEL_FUZZ_CHECK(made.key != nullptr);
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        MOPSEL_FUZZ_CHECK(EVP_PKEY_get_raw_public_key(made.key, raw, &length) == 1);
        made.publicKey = QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length));
        return made;
    }();
    return key;
}

QByteArray signature(const QByteArray &feed)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                     EVP_MD_CTX_free);
    MOPSEL_FUZZ_CHECK(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr,
                                         signingKey().key)
                      == 1);
    unsigned char out[64];
    std::size_t length = sizeof out;
    MOPSEL_FUZZ_CHECK(EVP_DigestSign(context.get(), out, &length,
                                     reinterpret_cast<const unsigned char *>(feed.constData()),
                                     std::size_t(feed.size()))
                      == 1);
    return QByteArray(reinterpret_cast<const char *>(out), qsizetype(length)).toBase64();
}

} // namespace

void updateFeed(const QByteArray &data)
{
    const qsizetype lineEnd = data.indexOf('\n');
    const QByteArray signatureText = lineEnd < 0 ? QByteArray() : data.first(lineEnd);
    const QByteArray feed = lineEnd < 0 ? data : data.sliced(lineEnd + 1);
    const QByteArray &publicKey = signingKey().publicKey;

    const bool given = FeedSignature::verify(feed, signatureText, publicKey);
    (void)FeedSignature::verify(feed, signatureText, signatureText);
    (void)UpdateFeed::decodePublicKey(QString::fromLatin1(signatureText));
    const QByteArray made = signature(feed);
    MOPSEL_FUZZ_CHECK(FeedSignature::verify(feed, made, publicKey));
    if (!feed.isEmpty()) {
        QByteArray changed = feed;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
        MOPSEL_FUZZ_CHECK(!FeedSignature::verify(changed, made, publicKey));
    }
    // The fuzzer cannot forge a signature; one that checks is the one made here.
    if (given)
        MOPSEL_FUZZ_CHECK(QByteArray::fromBase64(signatureText.trimmed())
                          == QByteArray::fromBase64(made));

    const QVersionNumber current(0, 5, 0);
    const auto newest = UpdateFeed::newestRelease(feed, current);
    if (newest && *newest) {
        const UpdateRelease &release = **newest;
        MOPSEL_FUZZ_CHECK(release.version > current);
        const QString scheme = release.downloadPage.scheme();
        MOPSEL_FUZZ_CHECK(scheme == u"http" || scheme == u"https");
    }
}

} // namespace mopsel::fuzz
