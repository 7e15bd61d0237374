#pragma once

#include "features/panel/model/notice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The notices page: the panel's announcements it is handed, as cards; fetches nothing. Only the route
// "NoticeList" takes its extra (a QList<Notice>); any other extra, an empty list and the route "Notice"
// show the not-found view.
class NoticeDetailPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString routeName READ routeName WRITE setRouteName NOTIFY changed)
    Q_PROPERTY(QVariant extra READ extra WRITE setExtra NOTIFY changed)
    // Cards: title, content, dateText; all plain text.
    Q_PROPERTY(QVariantList notices READ notices NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
public:
    static inline const QString listRoute = QStringLiteral("NoticeList");

    using QObject::QObject;

    [[nodiscard]] QString routeName() const { return m_routeName; }
    void setRouteName(const QString& name);
    [[nodiscard]] QVariant extra() const { return m_extra; }
    void setExtra(const QVariant& extra);

    // The notices shown: none unless the route is "NoticeList" and its extra a list of notices.
    [[nodiscard]] QList<Notice> shownNotices() const;
    [[nodiscard]] QVariantList notices() const;
    [[nodiscard]] bool found() const { return !shownNotices().isEmpty(); }

    // Unix seconds as local "yyyy-MM-dd HH:mm".
    [[nodiscard]] static QString _formatDate(qint64 seconds);

signals:
    void changed();

private:
    QString m_routeName;
    QVariant m_extra;
};

} // namespace zindle
