#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The desktop's light or dark preference, read from the XDG desktop portal and followed while it changes.
// Light where no portal answers.
class SystemColorScheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
public:
    explicit SystemColorScheme(QObject* parent = nullptr);

    [[nodiscard]] bool dark() const { return m_dark; }
    // The portal's value: 1 prefers dark, 2 prefers light, 0 says nothing.
    void applyPortalValue(uint value);

signals:
    void darkChanged();

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool m_dark = false;
};

} // namespace zindle
