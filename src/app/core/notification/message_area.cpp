/*
 * Runs a queue of snack messages in which m_current is the one shown and m_waiting holds the rest.
 * Both show() overloads append and start the queue only when it is idle. After that the timer
 * callback or hideCurrent() moves it on through showNext(), and currentChanged() tells listeners
 * to read the state again.
 */
#include "core/notification/message_area.h"

#include <QQmlEngine>

namespace zindle {

MessageArea::MessageArea(QObject* parent)
    : QObject(parent)
{
    // Handed to QML by its hosts; the container owns it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

MessageArea::~MessageArea() = default;

void MessageArea::show(const QString& text, const QColor& background, milliseconds duration,
                       const QString& icon)
{
    show(SnackMessage{text, background, duration, icon});
}

void MessageArea::show(SnackMessage message)
{
    m_waiting.push_back(std::move(message));
    if (!m_current)
        showNext();
}

void MessageArea::hideCurrent()
{
    if (!m_current)
        return;
    // The old message's countdown must not run on into the time of the next one.
    m_timer.cancel();
    showNext();
}

void MessageArea::clear()
{
    m_timer.cancel();
    m_waiting.clear();
    if (!m_current)
        return;
    m_current.reset();
    emit currentChanged();
}

void MessageArea::showNext()
{
    if (m_waiting.empty()) {
        m_current.reset();
        emit currentChanged();
        return;
    }
    // Set before the timer, which takes its duration from here; the signal goes last so that
    // listeners see the finished state.
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_timer = TimerSource::instance().singleShot(m_current->duration, [this] {
        // Fired: nothing left to cancel, and the next message sets a timer of its own.
        m_timer.release();
        showNext();
    });
    emit currentChanged();
}

const Provider<std::shared_ptr<MessageArea>> messageAreaProvider{
    "messageAreaProvider", [](Ref&) { return std::make_shared<MessageArea>(); }};

} // namespace zindle
