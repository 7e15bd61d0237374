#pragma once

#include "core/notification/notification_context.h"
#include "core/viewmodel/view_model.h"

#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace zindle {

// The check behind the root view: when the stored service mode names a mode this machine does not offer, it
// opens UnsupportedServiceModeDialog over the root context, after the first frame and after each change to
// another such text; at most once per distinct stored text for its life. Without a context it tries again
// once per frame and gives up after maxAttempt + 1 tries, until the pending value changes again.
class ServiceModeMismatchGateModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // The stored text the dialog last opened for; empty before the first.
    Q_PROPERTY(QString lastShownValue READ lastShownValue NOTIFY lastShownValueChanged)
    // The tries of the latest chain that found something pending.
    Q_PROPERTY(int attempts READ attempts NOTIFY attemptsChanged)

public:
    static constexpr int maxAttempt = 60;
    // Where the dialog shows; none while there is no place for it yet.
    using ContextSource = std::function<NotificationContext*()>;

    explicit ServiceModeMismatchGateModel(QObject* parent = nullptr);
    explicit ServiceModeMismatchGateModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    [[nodiscard]] QString lastShownValue() const { return m_lastShown.value_or(QString()); }
    [[nodiscard]] int attempts() const { return m_attempts; }
    void setContextSource(ContextSource source) { m_contextSource = std::move(source); }

    // One try to open the dialog for what is pending now.
    void showPending(int attempt = 0);

signals:
    void windowChanged();
    void lastShownValueChanged();
    void attemptsChanged();

private:
    void watch();
    // Runs showPending(attempt) after the next frame; a later call replaces a try still waiting.
    void afterNextFrame(int attempt);
    void waitForFrame();
    void onFrame();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frame;
    std::optional<int> m_nextAttempt;
    std::optional<QString> m_lastShown;
    int m_attempts = 0;
    ContextSource m_contextSource;
};

} // namespace zindle
