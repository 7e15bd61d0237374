#pragma once

#include "core/viewmodel/view_model.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The quick-settings sheet: the service mode, WARP (or its setup) and the TLS fragment, and the ways to the
// options page, whose location replaces the sheet's.
class QuickSettingsModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // presentShort of each offered mode, in order.
    Q_PROPERTY(QStringList modeLabels READ modeLabels NOTIFY changed)
    Q_PROPERTY(int selectedMode READ selectedMode NOTIFY changed)
    Q_PROPERTY(bool warpConsentGiven READ warpConsentGiven NOTIFY changed)
    Q_PROPERTY(bool warpEnabled READ warpEnabled NOTIFY changed)
    Q_PROPERTY(bool tlsFragmentEnabled READ tlsFragmentEnabled NOTIFY changed)

public:
    explicit QuickSettingsModel(QObject* parent = nullptr);
    explicit QuickSettingsModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QStringList modeLabels() const;
    [[nodiscard]] int selectedMode() const;
    [[nodiscard]] bool warpConsentGiven() const;
    [[nodiscard]] bool warpEnabled() const;
    [[nodiscard]] bool tlsFragmentEnabled() const;

    Q_INVOKABLE void selectMode(int index);
    // Stores at once; the consent was given before this switch shows.
    Q_INVOKABLE void setWarpEnabled(bool value);
    Q_INVOKABLE void setTlsFragmentEnabled(bool value);
    // The options page at section ("warp", "fragment" or empty for none).
    Q_INVOKABLE void openOptions(const QString& section);

signals:
    void changed();

private:
    void watch();
};

} // namespace zindle
