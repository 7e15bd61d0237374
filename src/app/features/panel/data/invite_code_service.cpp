/*
 * Builds invitation links from the shared base URL, and reads or creates invitation codes through
 * HttpService with the token as authorization.
 */
#include "features/panel/data/invite_code_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QString InviteCodeService::getInviteLink(const QString& code)
{
    if (HttpService::baseUrl.isEmpty())
        throw PanelException::app(noBaseUrlMessage);
    return HttpService::baseUrl + QStringLiteral("/#/register?code=") + code;
}

QCoro::Task<QList<InviteCode>> InviteCodeService::fetchInviteCodes(QString token)
{
    const Json answer = co_await m_http.getRequest(fetchPath, authorization(token));
    // Points into answer, which therefore has to stay a named local until the codes are converted.
    const Json* data = dataOf(answer);
    if (!data || !data->is_object())
        throw PanelException::app(noCodesMessage);
    const auto codes = data->find("codes");
    // An empty list is valid and gives an empty result; a missing "codes" fails.
    if (codes == data->end() || !codes->is_array())
        throw PanelException::format(QStringLiteral("invite codes: \"codes\" is not a list"));
    QList<InviteCode> result;
    for (const Json& item : *codes)
        result.append(InviteCode::fromJson(item));
    co_return result;
}

QCoro::Task<bool> InviteCodeService::generateInviteCode(QString token)
{
    // The answer's content is not used: a refused or unreadable answer throws, so the next line is
    // reached only after success.
    co_await m_http.getRequest(savePath, authorization(token));
    co_return true;
}

} // namespace zindle
