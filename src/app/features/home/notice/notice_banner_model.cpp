/*
 * Turns the states of the notice provider into what the banner shows and steps through the notices
 * on a timer. Each state goes through onNotices, which replaces the list, rewinds the index and
 * restarts the timer when the list differs. A state without a value, be it an error or loading,
 * counts as an empty list. The timer fires once per schedule() call, and its callback arms the
 * next one.
 */
#include "features/home/notice/notice_banner_model.h"

#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/home/notice/notice_provider.h"

#include <cstdio>

namespace zindle {

namespace {

// Straight to standard output: these lines are console output, not log records.
void console(const QString& line)
{
    // The line is encoded first because fwrite needs the length in bytes, which differs from the
    // character count for non-ASCII text.
    const QByteArray bytes = (QStringLiteral("📢 NoticeBanner: ") + line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

NoticeBannerModel::NoticeBannerModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

NoticeBannerModel::NoticeBannerModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void NoticeBannerModel::setUp()
{
    listen(
        noticeProvider, [this](const AsyncValue<QList<Notice>>& notices) { onNotices(notices); }, true);
}

void NoticeBannerModel::onNotices(const AsyncValue<QList<Notice>>& notices)
{
    QList<Notice> next;
    if (const auto* value = notices.valueOrNull()) {
        next = *value;
        console(QStringLiteral("收到 %1 条公告").arg(next.size()));
    } else if (const ErrorInfo* error = notices.errorOrNull()) {
        console(QStringLiteral("错误 - ") + error->text());
    } else {
        console(QStringLiteral("加载中..."));
    }
    // An equal list leaves the page and the running timer alone, so a reload with the same notices
    // does not jump back to the first one.
    if (next == m_notices)
        return;
    m_notices = next;
    // The old index may lie past the end of the new list, so it is reset before the signals let
    // readers see both.
    m_index = 0;
    // Without the cancel, a tick armed for the old list could cut the first page short.
    m_timer.cancel();
    if (m_notices.size() >= 2)
        schedule();
    emit noticesChanged();
    emit indexChanged();
}

void NoticeBannerModel::schedule()
{
    m_timer = TimerSource::instance().singleShot(advanceEvery, [this] {
        if (m_notices.size() < 2)
            return;
        // A hidden pager skips the step but the timer is still re-armed below, so paging resumes
        // at the first tick after it is shown again.
        if (m_showing) {
            // Wraps at the end: with 3 notices the index runs 0, 1, 2, 0.
            m_index = (m_index + 1) % static_cast<int>(m_notices.size());
            emit indexChanged();
        }
        schedule();
    });
}

void NoticeBannerModel::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    emit showingChanged();
}

QString NoticeBannerModel::mode() const
{
    if (m_notices.isEmpty())
        return QStringLiteral("none");
    return m_notices.size() == 1 ? QStringLiteral("single") : QStringLiteral("carousel");
}

QStringList NoticeBannerModel::titles() const
{
    QStringList titles;
    for (const Notice& notice : m_notices)
        titles << notice.title;
    return titles;
}

void NoticeBannerModel::open()
{
    if (m_notices.isEmpty() || !hasContainer())
        return;
    run(container()
            .read(routerProvider)
            ->push(QStringLiteral("/notice-list"), QVariant::fromValue(m_notices)));
}

} // namespace zindle
