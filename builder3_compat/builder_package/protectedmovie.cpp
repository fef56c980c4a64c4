// Movies stored as Base64 text in RSA-OAEP and Blowfish chunks under a key pair
// that is stored with the form.
#include "builder_package/packageform.h"

#include "base64.h"
#include "builder_package/blowfish.h"
#include "kro_package_settings.h"
#include "system/scramble.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Every chunk whose number is a multiple of this is RSA; the others Blowfish.
constexpr int32_t kRsaEvery = 48;
// OAEP with SHA-1 leaves the modulus size less this many bytes for data.
constexpr int32_t kOaepOverhead = 42;
// The Blowfish key: this many characters of the key text from this offset.
constexpr int32_t kBlowfishKeyAt = 48;
constexpr int32_t kBlowfishKeyLength = 32;

// Never prompts: an encrypted key is refused.
int NoPassPhrase(char*, int, int, void*)
{
    return -1;
}

// Bytes wiped when they go.
struct Secret
{
    std::vector<uint8_t> bytes;
    explicit Secret(size_t n) : bytes(n) {}
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
} // namespace

bool CPackageForm::UnpackProtectedSWF(uint8_t*& data, int32_t& length) const
{
    if (m_keyLength <= 0)
        return false;
    Secret keyText(static_cast<size_t>(m_keyLength));
    std::memcpy(keyText.bytes.data(), m_pKey, m_keyLength);
    kroScramble::XorRun(keyText.bytes.data(), m_keyLength, kroPackageSettings::kScrambleKey);

    // The parser reads only the K bytes of the text.
    BIO* bio = BIO_new_mem_buf(keyText.bytes.data(), m_keyLength);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(bio, nullptr, NoPassPhrase, nullptr));
    BIO_free(bio);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        return false;
    const int32_t chunk = EVP_PKEY_get_size(key.get());
    const int32_t piece = chunk - kOaepOverhead;
    // A modulus too small to hold any piece cannot have written this.
    if (piece <= 0)
        return false;

    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
        return false;

    // Characters 48 to 79 of the key text, as far as the text reaches.
    std::string password;
    for (int32_t i = kBlowfishKeyAt; i < kBlowfishKeyAt + kBlowfishKeyLength && i < m_keyLength; ++i)
    {
        if (keyText.bytes[i] == 0)
            break;
        password += static_cast<char>(keyText.bytes[i]);
    }
    QEL::Encryption::Blowfish blowfish;
    blowfish.SetPassword(password.c_str());
    OPENSSL_cleanse(password.data(), password.size());

    const int32_t chunks = m_swfLength / chunk;
    Secret text(static_cast<size_t>(chunks) * chunk);
    size_t textLength = 0;
    Secret block(static_cast<size_t>(chunk));
    for (int32_t i = 0; i < chunks; ++i)
    {
        const uint8_t* stored = m_pSWF + static_cast<size_t>(i) * chunk;
        if (i % kRsaEvery == 0)
        {
            size_t out = static_cast<size_t>(chunk);
            if (EVP_PKEY_decrypt(ctx.get(), text.bytes.data() + textLength, &out, stored,
                                 static_cast<size_t>(chunk)) <= 0)
                return false;
            textLength += out;
        }
        else
        {
            // A chunk that is no whole number of blocks is refused, not kept undecrypted.
            std::memcpy(block.bytes.data(), stored, chunk);
            if (!blowfish.Decrypt(block.bytes.data(), static_cast<uint32_t>(chunk)))
                return false;
            std::memcpy(text.bytes.data() + textLength, block.bytes.data(), piece);
            textLength += piece;
        }
    }

    std::string joined(reinterpret_cast<char*>(text.bytes.data()), textLength);
    std::string swf = Base64::decode(joined);
    OPENSSL_cleanse(joined.data(), joined.size());
    if (swf.empty())
        return false;
    data = new uint8_t[swf.size()];
    std::memcpy(data, swf.data(), swf.size());
    length = static_cast<int32_t>(swf.size());
    OPENSSL_cleanse(swf.data(), swf.size());
    return true;
}
