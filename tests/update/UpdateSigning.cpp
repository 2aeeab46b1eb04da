// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateSigning.h"

#include <openssl/evp.h>

namespace mopsel::test {

struct SigningKey::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey()
    : m_key(std::make_unique<Key>())
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &m_key->pkey);
    EVP_PKEY_CTX_free(context);
}

SigningKey::~SigningKey() = default;

QString SigningKey::publicKeyBase64() const
{
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char *>(raw.data()),
                                &length);
    raw.resize(qsizetype(length));
    return QString::fromLatin1(raw.toBase64());
}

QByteArray SigningKey::sign(const QByteArray &message) const
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(message.constData()),
                   size_t(message.size()));
    EVP_MD_CTX_free(context);
    signature.resize(qsizetype(length));
    return signature.toBase64();
}

} // namespace mopsel::test
