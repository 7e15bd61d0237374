/*
 * Opens a settings popup and turns the map it closes with into a SettingsDialogOutcome. While the
 * popup is up, its QML calls the SettingsDialogBridge for button labels, suggestions and formatted
 * values. open() owns that bridge until the popup exists, then hands it to the popup.
 */
#include "settings_dialog_support.h"

#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/notification/custom_alert_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QUrl>

namespace zindle {

QStringList settingsSuggestions(const QStringList& values, const QString& text)
{
    QStringList matches;
    for (const QString& value : values)
        if (value.contains(text, Qt::CaseInsensitive))
            matches << value;
    // With the values 10, 100 and 20, typing "10" gives 10 and 100. Typing "20" matches only once,
    // so the list is 20, 10, 100. An empty text is contained in every value.
    if (matches.size() >= 2)
        return matches;
    QStringList suggestions{text};
    for (const QString& value : values)
        if (value != text)
            suggestions << value;
    return suggestions;
}

SettingsDialogBridge::SettingsDialogBridge(QObject* parent)
    : QObject(parent)
{ }

namespace {

// Widgets need a QApplication; without one (a GUI-less test) the English labels stand in.
QString standardButtonText(QDialogButtonBox::StandardButton button, const QString& fallback)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return fallback;
    QDialogButtonBox box;
    // The text is read while the box, which owns the button, still exists. The ampersand marks a
    // keyboard shortcut and would show up in QML.
    return box.addButton(button)->text().remove(u'&');
}

} // namespace

QString SettingsDialogBridge::cancelText()
{
    // Worked out at the first call and then kept for the whole run, also when that call got the
    // fallback.
    static const QString text = standardButtonText(QDialogButtonBox::Cancel, QStringLiteral("Cancel"));
    return text;
}

QString SettingsDialogBridge::okText()
{
    static const QString text = standardButtonText(QDialogButtonBox::Ok, QStringLiteral("OK"));
    return text;
}

QString SettingsDialogBridge::closeText()
{
    static const QString text = standardButtonText(QDialogButtonBox::Close, QStringLiteral("Close"));
    return text;
}

QStringList SettingsDialogBridge::suggestions(const QString& text) const
{
    return suggest ? suggest(text) : QStringList();
}

QString SettingsDialogBridge::presentValue(double value) const
{
    return present ? present(value) : QString::number(value);
}

namespace settings_dialog {

QCoro::Task<SettingsDialogOutcome> open(NotificationContext* context, QString qmlFile, QVariantMap properties,
                                        SettingsDialogBridge* bridge)
{
    // Takes ownership before any return, so a caller's bridge is freed even when no popup opens.
    std::unique_ptr<SettingsDialogBridge> ownedBridge(bridge ? bridge : new SettingsDialogBridge);
    if (!context) {
        Logger::get(QStringLiteral("SettingsDialog")).warning(QStringLiteral("context is null"));
        co_return SettingsDialogOutcome{};
    }
    properties.insert(QStringLiteral("bridge"), QVariant::fromValue(ownedBridge.get()));
    QObject* popup = context->openPopup(
        QUrl(QStringLiteral("qrc:/Zindle/features/settings/widget/") + qmlFile), properties);
    if (!popup)
        co_return SettingsDialogOutcome{};
    // Only an existing popup can take the bridge over. From here on it is deleted with the popup,
    // so it must not be used after the wait.
    ownedBridge.release()->setParent(popup);
    const QVariant result = co_await waitForPopup(popup);
    const QVariantMap map = result.toMap();
    SettingsDialogOutcome outcome;
    outcome.action = map.value(QStringLiteral("action")).toString();
    outcome.text = map.value(QStringLiteral("text")).toString();
    // A missing index must become -1, since toInt() alone would give 0, which is the first row.
    outcome.index = map.value(QStringLiteral("index"), -1).toInt();
    outcome.value = map.value(QStringLiteral("value")).toDouble();
    co_return outcome;
}

void runAction(const std::function<void()>& action)
{
    // Calling an empty std::function throws, which would be reported below as an error.
    if (!action)
        return;
    try {
        action();
    } catch (...) {
        reportUncaughtError(ErrorInfo::current());
    }
}

} // namespace settings_dialog

} // namespace zindle
