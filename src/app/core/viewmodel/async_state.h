#pragma once

#include "core/async/async_value.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <type_traits>
#include <utility>

namespace zindle {

// An AsyncValue as QML sees it: `status.loading`, `status.hasValue`, `status.value`, `status.hasError`,
// `status.errorText`, and `status.previous`, the last value kept while loading again (undefined when there
// is none). Made from an AsyncValue<T> with from(), which turns the value into a QVariant.
class AsyncState
{
    Q_GADGET
    QML_VALUE_TYPE(asyncState)
    Q_PROPERTY(bool loading READ loading CONSTANT)
    Q_PROPERTY(bool hasValue READ hasValue CONSTANT)
    Q_PROPERTY(QVariant value READ value CONSTANT)
    Q_PROPERTY(bool hasError READ hasError CONSTANT)
    Q_PROPERTY(QString errorText READ errorText CONSTANT)
    Q_PROPERTY(QVariant previous READ previous CONSTANT)

public:
    AsyncState() = default; // loading

    [[nodiscard]] static AsyncState ofLoading(QVariant previous = {});
    [[nodiscard]] static AsyncState ofValue(QVariant value);
    [[nodiscard]] static AsyncState ofError(QString text, QVariant previous = {});

    // toVariant turns a T into the QVariant QML reads (QVariant::fromValue when not given).
    template <typename T, typename F>
    [[nodiscard]] static AsyncState from(const AsyncValue<T>& v, F&& toVariant)
    {
        QVariant previous = v.previous() ? asVariant(toVariant(*v.previous())) : QVariant();
        if (const T* value = v.valueOrNull())
            return ofValue(asVariant(toVariant(*value)));
        if (const ErrorInfo* error = v.errorOrNull())
            return ofError(error->text(), std::move(previous));
        return ofLoading(std::move(previous));
    }
    template <typename T> [[nodiscard]] static AsyncState from(const AsyncValue<T>& v)
    {
        return from(v, [](const T& value) { return QVariant::fromValue(value); });
    }

    [[nodiscard]] bool loading() const { return m_kind == Kind::Loading; }
    [[nodiscard]] bool hasValue() const { return m_kind == Kind::Value; }
    [[nodiscard]] bool hasError() const { return m_kind == Kind::Error; }
    [[nodiscard]] QVariant value() const { return m_value; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QVariant previous() const { return m_previous; }

    // Equal states look the same to QML; two errors with the same text are equal.
    bool operator==(const AsyncState&) const = default;

    template <typename X> [[nodiscard]] static QVariant asVariant(X&& x)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<X>, QVariant>)
            return std::forward<X>(x);
        else
            return QVariant::fromValue(std::forward<X>(x));
    }

private:
    enum class Kind { Loading, Value, Error };
    Kind m_kind = Kind::Loading;
    QVariant m_value;
    QString m_errorText;
    QVariant m_previous;
};

} // namespace zindle
