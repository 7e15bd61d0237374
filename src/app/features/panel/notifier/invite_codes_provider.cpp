/*
 * Loads the invitation codes in two waits, first for the stored token and then for the service's
 * answer; a missing token ends the load before the service is asked.
 */
#include "features/panel/notifier/invite_codes_provider.h"

#include "features/panel/data/invite_code_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/model/panel_exception.h"

namespace zindle {

namespace {

QCoro::Task<QList<InviteCode>> loadInviteCodes()
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        throw PanelException::app(QStringLiteral("No access token found."));
    // Lives in the coroutine frame, so it stays valid during the wait below.
    InviteCodeService service;
    QList<InviteCode> codes = co_await service.fetchInviteCodes(*token);
    co_return codes;
}

} // namespace

const FutureProvider<QList<InviteCode>> inviteCodesProvider{"inviteCodesProvider",
                                                            [](Ref) { return loadInviteCodes(); }};

} // namespace zindle
