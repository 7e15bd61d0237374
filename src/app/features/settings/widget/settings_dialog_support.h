#pragma once

// What the four settings dialogs share: the link between a dialog's QML and its C++ value, the suggestion
// rule and the opening of the popup. The dialogs themselves are the values in settings_*_dialog.h.

#include "core/notification/notification_context.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <type_traits>

namespace zindle {

// The suggestions for the typed text s among the values' texts: every value containing s (case ignored)
// when two or more do; otherwise s itself followed by every value other than s (compared exactly).
[[nodiscard]] QStringList settingsSuggestions(const QStringList& values, const QString& text);

// The C++ functions a dialog's QML calls while it is open; it goes with the popup.
class SettingsDialogBridge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog's show()")
    // The platform's own labels of the Cancel and OK buttons.
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString okText READ okText CONSTANT)
    // The platform's tooltip of a close button.
    Q_PROPERTY(QString closeText READ closeText CONSTANT)

public:
    explicit SettingsDialogBridge(QObject* parent = nullptr);

    std::function<QStringList(const QString&)> suggest;
    std::function<QString(double)> present;

    [[nodiscard]] static QString cancelText();
    [[nodiscard]] static QString okText();
    [[nodiscard]] static QString closeText();
    Q_INVOKABLE QStringList suggestions(const QString& text) const;
    Q_INVOKABLE QString presentValue(double value) const;
};

// How an open dialog ended: the button or row the user chose, with the field's text, the tapped row's index
// or the slider's value. An empty action is a dismissal (barrier, close button, Cancel).
struct SettingsDialogOutcome
{
    QString action;
    QString text;
    int index = -1;
    double value = 0;
};

namespace settings_dialog {

inline const QString ok = QStringLiteral("ok");
inline const QString reset = QStringLiteral("reset");
inline const QString custom = QStringLiteral("custom");
inline const QString pick = QStringLiteral("pick");

// The popup of the QML file name (in this folder) over context, awaited until it closes; a dismissal when
// there is no context or it does not load. The bridge (one is made when none is given) lives as long as the
// popup.
QCoro::Task<SettingsDialogOutcome> open(NotificationContext* context, QString qmlFile, QVariantMap properties,
                                        SettingsDialogBridge* bridge = nullptr);

// Runs a Reset action without waiting for whatever it starts.
void runAction(const std::function<void()>& action);

} // namespace settings_dialog

template <typename T> inline constexpr bool isTextValue = std::is_same_v<T, QString>;

} // namespace zindle
