#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// Whether the desktop asks for less motion: GNOME's "enable-animations", read through the XDG desktop
// portal's settings and followed while it changes. Animations stay on where nothing answers.
class SystemMotion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    explicit SystemMotion(QObject* parent = nullptr);

    [[nodiscard]] bool reduceMotion() const { return m_reduce; }
    // The desktop's "enable-animations" value; tests set it directly.
    void applyAnimationsEnabled(bool enabled);

signals:
    void reduceMotionChanged();

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool m_reduce = false;
};

} // namespace zindle
