#pragma once

#include "core/viewmodel/view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The price format for QML; screens use it through a CurrencyFormat object, whose format() re-reads when the
// currency code, the symbol or the locale changes (formatChanged). US dollars in English without a container.
class CurrencyFormatSource : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString code READ code NOTIFY formatChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY formatChanged)
    // The stored name of the UI locale ("en", "zhCn", "zhTw").
    Q_PROPERTY(QString locale READ locale NOTIFY formatChanged)

public:
    explicit CurrencyFormatSource(QObject* parent = nullptr);
    explicit CurrencyFormatSource(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString code() const { return m_code; }
    [[nodiscard]] QString symbol() const { return m_symbol; }
    [[nodiscard]] QString locale() const { return m_locale; }

    // The amount's text in that format (CurrencyFormatter); an unknown locale name counts as English.
    Q_INVOKABLE QString text(const QString& code, const QString& symbol, const QString& locale,
                             double amount) const;

signals:
    void formatChanged();

private:
    void follow();

    QString m_code;
    QString m_symbol;
    QString m_locale;
};

} // namespace zindle
