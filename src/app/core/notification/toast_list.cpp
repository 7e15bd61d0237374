/*
 * Keeps the shown toasts as rows of a list model and gives each a handle with its own closing
 * timer. The handle's constructor starts the countdown. Expiry and a manual close both arrive at
 * ToastList::close(), which finds the row by id and removes it.
 */
#include "core/notification/toast_list.h"

namespace zindle {

ToastHandle::ToastHandle(ToastList* list, quint64 id, milliseconds duration)
    : QObject(list)
    , m_list(list)
    , m_id(id)
    , m_duration(duration)
{
    restart();
}

void ToastHandle::pause()
{
    m_timer.cancel();
}

void ToastHandle::restart()
{
    m_timer = TimerSource::instance().singleShot(m_duration, [this] {
        // The timer has already fired, so the handle lets go of it before close() calls cancel().
        m_timer.release();
        close();
    });
}

void ToastHandle::close()
{
    m_timer.cancel();
    if (m_list)
        m_list->close(int(m_id));
}

ToastList::~ToastList() = default;

ToastHandle* ToastList::add(const QString& message, NotificationType type, milliseconds duration)
{
    const quint64 id = m_nextId++;
    // The new row's index is the count before the push: with two toasts present it is row 2.
    beginInsertRows({}, count(), count());
    m_toasts.push_back(Toast{id, message, type, nullptr});
    endInsertRows();
    m_toasts.back().handle = new ToastHandle(this, id, duration);
    emit countChanged();
    return m_toasts.back().handle;
}

void ToastList::close(int toastId)
{
    for (std::size_t row = 0; row < m_toasts.size(); ++row) {
        // Rows shift but ids do not: once toast 1 of 1, 2, 3 has closed, toast 2 sits in row 0 and
        // is still found. An id already gone matches nothing.
        if (m_toasts[row].id != quint64(toastId))
            continue;
        beginRemoveRows({}, int(row), int(row));
        ToastHandle* handle = m_toasts[row].handle;
        m_toasts.erase(m_toasts.begin() + qsizetype(row));
        endRemoveRows();
        // Deferred because this call can come from the handle's own close(), which must return
        // before the object is deleted.
        if (handle)
            handle->deleteLater();
        emit countChanged();
        return;
    }
}

int ToastList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ToastList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Toast& t = m_toasts[std::size_t(index.row())];
    switch (role) {
    case ToastIdRole:
        return int(t.id);
    case HandleRole:
        return QVariant::fromValue(t.handle);
    case Qt::DisplayRole:
    case MessageRole:
        return t.message;
    case KindRole:
        return notificationTypeName(t.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastList::roleNames() const
{
    return {{ToastIdRole, "toastId"}, {MessageRole, "message"}, {KindRole, "kind"}, {HandleRole, "handle"}};
}

} // namespace zindle
