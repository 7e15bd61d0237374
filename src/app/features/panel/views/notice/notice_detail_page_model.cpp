/*
 * Holds the route name and the extra handed to the page and derives the cards from them on each
 * read, so nothing needs to be kept in step; both setters announce a change through the one
 * signal.
 */
#include "features/panel/views/notice/notice_detail_page_model.h"

#include <QDateTime>

namespace zindle {

void NoticeDetailPageModel::setRouteName(const QString& name)
{
    if (name == m_routeName)
        return;
    m_routeName = name;
    emit changed();
}

void NoticeDetailPageModel::setExtra(const QVariant& extra)
{
    // Stored and announced without a comparison, unlike the route name, so setting an equal list
    // again still makes the bindings read anew.
    m_extra = extra;
    emit changed();
}

QList<Notice> NoticeDetailPageModel::shownNotices() const
{
    if (m_routeName != listRoute || m_extra.metaType() != QMetaType::fromType<QList<Notice>>())
        return {};
    return m_extra.value<QList<Notice>>();
}

QVariantList NoticeDetailPageModel::notices() const
{
    QVariantList cards;
    for (const Notice& notice : shownNotices())
        cards.append(QVariantMap{{QStringLiteral("title"), notice.title},
                                 {QStringLiteral("content"), notice.content},
                                 {QStringLiteral("dateText"), _formatDate(notice.createdAt)}});
    return cards;
}

QString NoticeDetailPageModel::_formatDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace zindle
