#pragma once

#include "core/viewmodel/view_model.h"
#include "features/profile/model/profile_entity.h"

#include <QColor>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// One tile of the profiles sheet with its menu: what it shows of its profile (from the sheet's list), the
// select action, and the menu's actions with their toasts and dialogs.
class ProfileTileModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileIdChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString name READ name NOTIFY profileChanged)
    Q_PROPERTY(bool active READ active NOTIFY profileChanged)
    Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY profileChanged)
    // A remote profile with subscription figures shows the traffic bar and the figures row.
    Q_PROPERTY(bool showsTraffic READ showsTraffic NOTIFY profileChanged)
    Q_PROPERTY(double ratio READ ratio NOTIFY profileChanged)
    Q_PROPERTY(QColor gradientFrom READ gradientFrom NOTIFY profileChanged)
    Q_PROPERTY(QColor gradientTo READ gradientTo NOTIFY profileChanged)
    Q_PROPERTY(QString consumedText READ consumedText NOTIFY profileChanged)
    Q_PROPERTY(QString consumedLabel READ consumedLabel NOTIFY profileChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY profileChanged)
    Q_PROPERTY(bool remainingIsError READ remainingIsError NOTIFY profileChanged)
    // [{key, title, children: [...]}], in menu order.
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY profileChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY busyChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY busyChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY busyChanged)

public:
    explicit ProfileTileModel(QObject* parent = nullptr);
    ProfileTileModel(ProviderContainer& container, QString profileId, QObject* parent = nullptr);

    [[nodiscard]] QString profileId() const { return m_profileId; }
    void setProfileId(const QString& id);

    [[nodiscard]] bool hasProfile() const { return m_profile.has_value(); }
    [[nodiscard]] QString name() const;
    [[nodiscard]] bool active() const;
    [[nodiscard]] QString nameLabel() const;
    [[nodiscard]] bool showsTraffic() const;
    [[nodiscard]] double ratio() const;
    [[nodiscard]] QColor gradientFrom() const;
    [[nodiscard]] QColor gradientTo() const;
    [[nodiscard]] QString consumedText() const;
    [[nodiscard]] QString consumedLabel() const;
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] bool remainingIsError() const;
    [[nodiscard]] QVariantList menuEntries() const;
    [[nodiscard]] bool selecting() const { return m_selecting.running(); }
    [[nodiscard]] bool exporting() const { return m_exporting.running(); }
    [[nodiscard]] bool deleting() const { return m_deleting.running(); }

    // Makes the profile the active one; nothing while that runs or when it is active already.
    Q_INVOKABLE void select();
    // Runs the menu entry of that key (see menuEntries).
    Q_INVOKABLE void trigger(const QString& key);

    void update();
    void copyLink();
    void showQrCode();
    void exportConfig();
    void edit();
    // Asks first; only a confirmed dialog deletes.
    void requestDelete();

    // The share link of a remote profile; empty for a local one or an unparsable URL.
    [[nodiscard]] QString shareLink() const;

signals:
    void profileIdChanged();
    void profileChanged();
    void busyChanged();
    // After a successful select: the sheet closes.
    void closeRequested();
    void pushRequested(const QString& location);

private:
    [[nodiscard]] const RemoteProfileEntity* remote() const;
    [[nodiscard]] const SubscriptionInfo* info() const;

    QString m_profileId;
    std::optional<ProfileEntity> m_profile;
    Busy m_selecting{this, &ProfileTileModel::busyChanged};
    Busy m_exporting{this, &ProfileTileModel::busyChanged};
    Busy m_deleting{this, &ProfileTileModel::busyChanged};
};

} // namespace zindle
