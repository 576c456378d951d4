#include "platform/db/content_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace db::detail {

struct ContentDigest::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

// Only an allocation can fail here. A digest that failed has no result, and an empty digest
// matches no kept copy: the copy is then made again, never trusted.
ContentDigest::ContentDigest() : context_(std::make_unique<Context>())
{
    // The system's OpenSSL configuration (providers, engines) is not read: the built-in SHA-256
    // is all the digest needs, and reading the file would cost each start a millisecond.
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    Q_UNUSED(initialized);
    failed_ = !context_->context || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1;
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::addData(QByteArrayView bytes)
{
    if (!failed_ && EVP_DigestUpdate(context_->context, bytes.data(), std::size_t(bytes.size())) != 1)
        failed_ = true;
}

QByteArray ContentDigest::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    const bool done = !failed_
        && EVP_DigestFinal_ex(context_->context, reinterpret_cast<unsigned char*>(digest.data()), &length) == 1;
    failed_ = !context_->context || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1;
    return done ? digest.left(int(length)) : QByteArray();
}

QByteArray ContentDigest::hash(QByteArrayView bytes)
{
    ContentDigest digest;
    digest.addData(bytes);
    return digest.result();
}

} // namespace db::detail
