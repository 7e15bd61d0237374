/*
 * Gives QML two read-only properties backed by members, so a getter returns the last bound value
 * and reads no provider itself.
 */
#pragma once

#include "core/viewmodel/view_model.h"

#include <QtQml/qqmlregistration.h>

namespace zindle {

// The panel sign-in state for QML: authProvider and accountStateRevisionProvider as properties.
class AccountState : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit AccountState(QObject* parent = nullptr);
    explicit AccountState(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool signedIn() const { return m_signedIn; }
    [[nodiscard]] int revision() const { return m_revision; }

signals:
    void signedInChanged();
    void revisionChanged();

private:
    void bindAll();

    // These starting values equal those of the two providers, so the getters are valid before a
    // binding has delivered anything.
    bool m_signedIn = false;
    int m_revision = 0;
};

} // namespace zindle
