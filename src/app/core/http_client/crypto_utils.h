#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace zindle {

// A document that could not be decrypted; what() is "解密失败: " and the reason.
class DecryptionError : public std::runtime_error
{
public:
    explicit DecryptionError(const QString& reason);
};

// Decryption of the remote configuration document: AES-256-CTR, key = SHA-256 of the pass phrase,
// initial counter block = the IV's bytes, PKCS#7 padding, standard base64 on the wire.
class CryptoUtils
{
public:
    // With the deployment's pass phrase and IV. Throws DecryptionError.
    static QString decryptData(const QString& base64Text);
    static QString decryptData(const QString& base64Text, const QString& passphrase, const QString& iv);

    // The 32-byte key, derived anew on every call and never kept.
    static QByteArray _generateKey();
    static QByteArray _generateKey(const QString& passphrase);
};

} // namespace zindle
