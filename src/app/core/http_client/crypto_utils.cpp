/*
 * Turns a base64 document into text in a fixed order: check the IV, decode, check the length,
 * derive the key, decrypt, strip the padding. A step that fails throws DecryptionError, so no
 * partly decrypted text is returned. The one-argument decryptData takes its pass phrase and IV
 * from the current remote configuration settings.
 */
#include "core/http_client/crypto_utils.h"

#include "core/http_client/remote_config_settings.h"

#include <QCryptographicHash>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace zindle {

namespace {

// AES block size in bytes; also the required IV length and the longest PKCS#7 padding.
constexpr int kBlockSize = 16;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Wipes the key bytes when they go out of scope.
struct KeyBytes
{
    QByteArray bytes;
    ~KeyBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// OpenSSL takes the key and IV as bare pointers and reads 32 and 16 bytes from them, so callers
// must pass exactly those sizes.
QByteArray aes256Ctr(const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw DecryptionError(QStringLiteral("cipher context unavailable"));
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()))
        != 1)
        throw DecryptionError(QStringLiteral("cipher initialisation failed"));
    // One spare block beyond the input, then cut to what was written: 32 input bytes get a 48-byte
    // buffer and end as 32 bytes.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()))
        != 1)
        throw DecryptionError(QStringLiteral("decryption failed"));
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &tail) != 1)
        throw DecryptionError(QStringLiteral("decryption failed"));
    output.truncate(written + tail);
    return output;
}

QByteArray removePkcs7(const QByteArray& data)
{
    if (data.isEmpty())
        throw DecryptionError(QStringLiteral("Invalid padding"));
    // The last byte tells how many padding bytes there are, and each of them must hold that same
    // number. For 16 bytes ending in 03 03 03 the result is the first 13; a last byte of 0 or 17
    // is refused.
    const int n = static_cast<unsigned char>(data.back());
    if (n < 1 || n > kBlockSize || n > data.size())
        throw DecryptionError(QStringLiteral("Invalid padding"));
    for (qsizetype i = data.size() - n; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != n)
            throw DecryptionError(QStringLiteral("Invalid padding"));
    return data.left(data.size() - n);
}

} // namespace

DecryptionError::DecryptionError(const QString& reason)
    : std::runtime_error((QStringLiteral("解密失败: ") + reason).toStdString())
{ }

QString CryptoUtils::decryptData(const QString& base64Text)
{
    const auto& settings = RemoteConfigSettings::current();
    return decryptData(base64Text, settings.passphrase, settings.iv);
}

QString CryptoUtils::decryptData(const QString& base64Text, const QString& passphrase, const QString& iv)
{
    const QByteArray ivBytes = iv.toUtf8();
    if (ivBytes.size() != kBlockSize)
        throw DecryptionError(QStringLiteral("Invalid IV length: %1").arg(ivBytes.size()));

    // Without the abort option Qt would skip characters outside the alphabet and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        base64Text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw DecryptionError(QStringLiteral("Invalid base64 text"));
    const QByteArray& cipherText = decoded.decoded;
    // CTR itself accepts any length; the multiple of 16 comes from the padding. Empty input is
    // refused here too, as padded text has at least one block.
    if (cipherText.isEmpty() || cipherText.size() % kBlockSize != 0)
        throw DecryptionError(QStringLiteral("Invalid ciphertext length %1: not a positive multiple of 16")
                                  .arg(cipherText.size()));

    const KeyBytes key{_generateKey(passphrase)};
    const QByteArray plain = removePkcs7(aes256Ctr(key.bytes, ivBytes, cipherText));
    return QString::fromUtf8(plain);
}

QByteArray CryptoUtils::_generateKey()
{
    return _generateKey(RemoteConfigSettings::current().passphrase);
}

QByteArray CryptoUtils::_generateKey(const QString& passphrase)
{
    return QCryptographicHash::hash(passphrase.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace zindle
