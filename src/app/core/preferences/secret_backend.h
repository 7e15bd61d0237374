#pragma once

#include <QCoroTask>
#include <QString>

namespace zindle {

// Where SecureStore keeps its values: the platform's credential store (KeychainSecretBackend) or a fake.
// Operations never throw; they report what happened.
class SecretBackend
{
public:
    enum class Status {
        ok,
        notFound,    // read or remove of a key that holds nothing
        unavailable, // no credential service answers
        failed,      // the service answered with an error
    };
    struct Result
    {
        Status status = Status::ok;
        QString value; // a read's value
        QString error; // the service's error text, never a value
    };

    virtual ~SecretBackend() = default;
    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QString value) = 0;
    virtual QCoro::Task<Result> remove(QString key) = 0;
};

} // namespace zindle
