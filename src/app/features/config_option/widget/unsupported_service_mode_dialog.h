#pragma once

#include "core/notification/notification_context.h"
#include "core/viewmodel/view_model.h"
#include "features/config_option/model/service_mode.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// Asks for an offered service mode in place of a stored one this machine cannot run. It cannot be dismissed:
// it closes only through a pick that is stored and leaves nothing pending.
struct UnsupportedServiceModeDialog
{
    static inline const QUrl qmlUrl{QStringLiteral("qrc:/Zindle/features/config_option/widget/"
                                                   "UnsupportedServiceModeDialog.qml")};

    UnsupportedServiceMode pending;

    // Shows the dialog over context; completes when it has closed (at once when it could not be shown).
    [[nodiscard]] QCoro::Task<> show(NotificationContext* context) const;
};

// The dialog's texts and its picks.
class UnsupportedServiceModeDialogModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The stored text the dialog is about ("vpn", "vpn-service").
    Q_PROPERTY(QString storedValue READ storedValue WRITE setStoredValue NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    // present() of each offered mode, in order.
    Q_PROPERTY(QStringList cards READ cards NOTIFY textsChanged)
    Q_PROPERTY(bool storing READ storing NOTIFY storingChanged)

public:
    explicit UnsupportedServiceModeDialogModel(QObject* parent = nullptr);
    explicit UnsupportedServiceModeDialogModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString storedValue() const { return m_storedValue; }
    void setStoredValue(const QString& value);
    [[nodiscard]] QString message() const;
    [[nodiscard]] QStringList cards() const;
    [[nodiscard]] bool storing() const { return m_storing.running(); }

    // Stores the offered mode at index; closeRequested follows when it was stored and nothing is pending.
    Q_INVOKABLE void pick(int index);

signals:
    void textsChanged();
    void storingChanged();
    void closeRequested();

private:
    void watch();
    // Whether the dialog may close: the mode reached the file and the stored text names an offered mode.
    static QCoro::Task<bool> store(ProviderContainer* container, ServiceMode mode);

    QString m_storedValue;
    Busy m_storing{this, &UnsupportedServiceModeDialogModel::storingChanged};
};

} // namespace zindle
