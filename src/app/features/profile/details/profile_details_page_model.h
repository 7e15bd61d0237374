#pragma once

#include "core/viewmodel/view_model.h"
#include "features/profile/notifier/profile_details_notifier.h"

#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The profile details page: the form of one profile (or "new"), its actions and their outcomes (toasts,
// alert dialogs, closing the page after a successful save or delete).
class ProfileDetailsPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    // The load's error in short; empty without one.
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY stateChanged)
    Q_PROPERTY(bool isRemote READ isRemote NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    // Shown once the first save was tried; empty otherwise.
    Q_PROPERTY(QString nameError READ nameError NOTIFY stateChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY stateChanged)
    Q_PROPERTY(QString intervalSubtitle READ intervalSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString lastUpdateText READ lastUpdateText NOTIFY stateChanged)
    Q_PROPERTY(bool hasFigures READ hasFigures NOTIFY stateChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY stateChanged)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY stateChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
    Q_PROPERTY(QString expireText READ expireText NOTIFY stateChanged)
    // The editor's text; the editor reads it once and starts again whenever editorRevision changes.
    Q_PROPERTY(QString configContent READ configContent NOTIFY stateChanged)
    Q_PROPERTY(int editorRevision READ editorRevision NOTIFY stateChanged)
    Q_PROPERTY(bool showUpdate READ showUpdate NOTIFY stateChanged)
    Q_PROPERTY(bool showDelete READ showDelete NOTIFY stateChanged)
    // While any action runs.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)

public:
    explicit ProfileDetailsPageModel(QObject* parent = nullptr);
    ProfileDetailsPageModel(ProviderContainer& container, QString profileId, QObject* parent = nullptr);

    [[nodiscard]] QString profileId() const { return m_profileId; }
    void setProfileId(const QString& id);

    [[nodiscard]] bool loading() const { return m_state.isLoading(); }
    [[nodiscard]] bool hasValue() const { return m_state.hasValue(); }
    [[nodiscard]] QString loadError() const;
    [[nodiscard]] bool isEditing() const;
    [[nodiscard]] bool isRemote() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString url() const;
    [[nodiscard]] QString nameError() const;
    [[nodiscard]] QString urlError() const;
    [[nodiscard]] QString intervalSubtitle() const;
    [[nodiscard]] QString lastUpdateText() const;
    [[nodiscard]] bool hasFigures() const;
    [[nodiscard]] QString uploadText() const;
    [[nodiscard]] QString downloadText() const;
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] QString expireText() const;
    [[nodiscard]] QString configContent() const;
    [[nodiscard]] int editorRevision() const;
    [[nodiscard]] bool showUpdate() const { return isRemote() && isEditing(); }
    [[nodiscard]] bool showDelete() const { return isEditing(); }
    [[nodiscard]] bool busy() const;

    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE void setUrl(const QString& url);
    Q_INVOKABLE void setConfigContent(const QString& content);
    Q_INVOKABLE void save();
    Q_INVOKABLE void update();
    // Asks first; only a confirmed dialog deletes.
    Q_INVOKABLE void requestDelete();
    // The interval dialog: whole hours, 1 to 65535; "Disable" removes the interval.
    Q_INVOKABLE void editInterval();

signals:
    void profileIdChanged();
    void stateChanged();
    // After a successful save or delete.
    void closeRequested();

private:
    [[nodiscard]] const ProfileDetailsState* value() const { return m_state.valueOrNull(); }
    [[nodiscard]] const RemoteProfileEntity* remote() const;
    ProfileDetailsNotifier& notifier();
    void onState(const AsyncValue<ProfileDetailsState>& next);
    void react(const std::optional<ProfileDetailsAction>& before,
               const std::optional<ProfileDetailsAction>& after, int which);
    void closeAfterThisFrame();

    QString m_profileId;
    AsyncValue<ProfileDetailsState> m_state;
};

} // namespace zindle
