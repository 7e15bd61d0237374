#pragma once

#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <deque>
#include <memory>
#include <optional>

namespace zindle {

// One snack bar: its text, its background (invalid: the theme's own), how long it stays and its leading icon
// (a name of the app's icon set; empty: none), or a small spinner in front for work still running.
struct SnackMessage
{
    QString text;
    QColor background;
    milliseconds duration;
    QString icon{};
    bool spinner = false;

    bool operator==(const SnackMessage&) const = default;
};

// The window's message area: snack bars one at a time, later ones waiting in the order they came. Each stays
// for its own duration on the timer source, then the next one shows. It lives with the app, not with the
// window: a host only shows the current message, so a closed window or a gone host leaves nothing behind
// that a timer could reach.
class MessageArea : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per app: messageAreaProvider")
public:
    static constexpr milliseconds defaultDuration{4000};
    [[nodiscard]] static QColor red() { return QColor(0xF4, 0x43, 0x36); }
    [[nodiscard]] static QColor green() { return QColor(0x4C, 0xAF, 0x50); }
    [[nodiscard]] static QColor blue() { return QColor(0x21, 0x96, 0xF3); }
    [[nodiscard]] static QColor orange() { return QColor(0xFF, 0x98, 0x00); }
    // The light scheme's tertiary: white reads on it in both themes.
    [[nodiscard]] static QColor tertiary() { return QColor(0x13, 0x84, 0x48); }

    explicit MessageArea(QObject* parent = nullptr);
    ~MessageArea() override;

    // Shows the message now when none is shown, else after those already waiting.
    void show(const QString& text, const QColor& background = {}, milliseconds duration = defaultDuration,
              const QString& icon = {});
    void show(SnackMessage message);
    // The shown message goes at once; the next waiting one follows.
    void hideCurrent();
    // The shown message and every waiting one go.
    void clear();

    [[nodiscard]] const std::optional<SnackMessage>& current() const { return m_current; }
    [[nodiscard]] const std::deque<SnackMessage>& waiting() const { return m_waiting; }

signals:
    // The shown message changed (or none is shown any more).
    void currentChanged();

private:
    void showNext();

    std::optional<SnackMessage> m_current;
    std::deque<SnackMessage> m_waiting;
    TimerHandle m_timer;
};

// The app's one message area; screens show their messages through it.
extern const Provider<std::shared_ptr<MessageArea>> messageAreaProvider;

} // namespace zindle
