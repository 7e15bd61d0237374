#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace zindle {

// One process-wide overlay over the whole window: a scrim that takes every pointer event and a card with a
// spinner and an optional message. No counting: one hide removes it however often it was shown. No
// operation fails to its caller; each writes trace lines to the debug console (never to the log files).
class GlobalLoadingManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
    Q_PROPERTY(bool showing READ isShowing NOTIFY showingChanged)
public:
    static GlobalLoadingManager& instance();
    static GlobalLoadingManager* create(QQmlEngine*, QJSEngine*);

    // The overlay of context's window: shows it with message, or only replaces the message while shown.
    static void show(QQuickItem* context, std::optional<QString> message = std::nullopt);
    static void hide();
    static void forceCleanup();

    // Where trace lines go; the console (standard error) by default.
    static void setTraceSink(std::function<void(const QString&)> sink);

    [[nodiscard]] bool isShowing() const { return m_isShowing; }
    [[nodiscard]] QQuickItem* entry() const;
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] bool hasMessage() const { return m_message.has_value(); }

    // For QML: message undefined or null shows none.
    Q_INVOKABLE void showFrom(QQuickItem* context, const QVariant& message = {});
    Q_INVOKABLE void hideOverlay() { hide(); }

signals:
    void messageChanged();
    void showingChanged();

private:
    GlobalLoadingManager() = default;
    void doShow(QQuickItem* context, std::optional<QString> message);
    void doHide();
    void doForceCleanup();
    void setShowing(bool showing);
    static void trace(const QString& line);
    static QString textOf(const std::optional<QString>& message);

    QPointer<QQuickItem> m_entry;
    bool m_isShowing = false;
    std::optional<QString> m_message;
};

} // namespace zindle
