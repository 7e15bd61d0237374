#pragma once

#include "core/logger/layer_loggers.h"
#include "core/viewmodel/view_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QQuickWindow>
#include <QSizeF>
#include <QString>
#include <QTranslator>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace zindle {

// The root view's state: the frame's theme mode, font, locale and layout direction, rebuilt whenever the
// router, the locale or the theme mode changes, and the app-wide reports: opened (with the first-open flag
// "app_opened_before"), backgrounded (the window hidden or minimised), closed (at quit, with the session's
// length), the window size after each rebuild's next frame, the panel's UI locale and the payment callback.
class AppState
    : public zindle::ViewModel
    , public PresLogger
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY frameChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY frameChanged)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // False until the start-up sign-in decision ended: no router and no navigation before.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit AppState(QObject* parent = nullptr);
    explicit AppState(ProviderContainer& container, QObject* parent = nullptr);
    ~AppState() override;

    [[nodiscard]] QString themeMode() const { return m_themeMode; }
    [[nodiscard]] QString fontFamily() const { return m_fontFamily; }
    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    [[nodiscard]] bool ready() const { return m_ready; }
    void setWindow(QQuickWindow* window);
    [[nodiscard]] int builds() const { return m_builds; }
    [[nodiscard]] std::optional<bool> firstOpen() const { return m_firstOpen; }

    // "1280x800": width and height truncated.
    [[nodiscard]] static QString resolutionText(QSizeF size);
    // The payment callback: with a stored token, has the order's running poller report the payment once when
    // the panel says it is paid (MonitorPayStatus::completeAsPaid).
    QCoro::Task<> paymentCallback(QString tradeNo);
    // The closed report and the end of the payment callback; once.
    void dispose();

signals:
    void frameChanged();
    void windowChanged();
    void readyChanged();
    // After each resolution report (for tests).
    void resolutionReported(const QString& resolution);

private:
    void initState();
    void build();
    void followRouter();
    void reportResolution();
    void onVisibilityChanged();
    void installToolkitTranslations(const QLocale& locale);

    QString m_themeMode = QStringLiteral("light");
    QString m_fontFamily;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    bool m_foreground = false;
    bool m_disposed = false;
    bool m_ready = false;
    int m_builds = 0;
    QDateTime m_openTime;
    std::optional<bool> m_firstOpen;
    std::unique_ptr<QTranslator> m_toolkitTexts;
};

} // namespace zindle
