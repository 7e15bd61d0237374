#pragma once

#include "core/preferences/secret_backend.h"

namespace zindle {

// The platform's credential store through QtKeychain: the Secret Service on Linux, the Keychain on macOS.
// QtKeychain's plain-file fallback stays off. On Linux without a reachable D-Bus session bus every operation
// reports unavailable at once, so that no bus daemon gets launched behind the user's back.
class KeychainSecretBackend final : public SecretBackend
{
public:
    explicit KeychainSecretBackend(QString service);

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString value) override;
    QCoro::Task<Result> remove(QString key) override;

    // Whether a session bus can be reached without launching one (always true off Linux).
    static bool sessionBusReachable();

private:
    QString m_service;
};

} // namespace zindle
