#pragma once

#include "core/http_client/test_run.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/model/proxy_failure.h"
#include "fixtures/log_capture.h"
#include "singbox/model/singbox_outbound.h"

#include <QCoroTask>
#include <QStringList>

namespace zindle::test {

inline SingboxOutboundGroupItem outbound(const QString& tag, ProxyType type = ProxyType::socks,
                                         qint64 delay = 0)
{
    return {tag, type, delay};
}

// A core message: one selector "select" over the tags (selected is the given one) and a url-test "auto".
inline QList<SingboxOutboundGroup> selectorMessage(const QString& selected, const QStringList& tags)
{
    QList<SingboxOutboundGroupItem> items;
    for (const QString& tag : tags)
        items << outbound(tag);
    return {SingboxOutboundGroup(QStringLiteral("select"), ProxyType::selector, selected, items),
            SingboxOutboundGroup(QStringLiteral("auto"), ProxyType::urltest, tags.value(0), items)};
}

// The error text inside an unexpected proxy failure, or "" for any other failure.
inline QString unexpectedText(const ProxyFailure& failure)
{
    const auto* u = failure.as<ProxyUnexpectedFailure>();
    return u ? errorText(u->error()) : QString();
}

inline QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Lines of the capture that contain part.
inline QStringList linesWith(const LogCapture& log, const QString& part)
{
    return log.lines().filter(part);
}

} // namespace zindle::test
