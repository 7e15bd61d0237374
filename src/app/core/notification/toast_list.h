#pragma once

#include "core/async/timer_source.h"
#include "core/notification/notification_type.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace zindle {

class ToastList;

// One shown toast. Its closing countdown can be paused and restarted (restart runs the full duration
// again); it is deleted once the toast has closed.
class ToastHandle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ToastList")
public:
    ToastHandle(ToastList* list, quint64 id, milliseconds duration);

    [[nodiscard]] quint64 id() const { return m_id; }
    [[nodiscard]] milliseconds duration() const { return m_duration; }
    [[nodiscard]] bool paused() const { return !m_timer.active(); }

    Q_INVOKABLE void pause();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void close();

private:
    QPointer<ToastList> m_list;
    quint64 m_id;
    milliseconds m_duration;
    TimerHandle m_timer;
};

// The toasts on screen, oldest first; each closes itself when its duration has run.
class ToastList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by NotificationContext")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // A delegate closes its toast through its handle: it need not reach the list outside it.
    enum Role { ToastIdRole = Qt::UserRole + 1, MessageRole, KindRole, HandleRole };

    using QAbstractListModel::QAbstractListModel;
    ~ToastList() override;

    ToastHandle* add(const QString& message, NotificationType type, milliseconds duration);
    Q_INVOKABLE void close(int toastId);

    [[nodiscard]] int count() const { return int(m_toasts.size()); }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Toast
    {
        quint64 id;
        QString message;
        NotificationType type;
        ToastHandle* handle;
    };
    std::vector<Toast> m_toasts;
    quint64 m_nextId = 1;
};

} // namespace zindle
