/*
 * Feeds the rewards page with the user's balance, commission and invite codes, and carries out its
 * transfer, generate and copy actions. Two listeners set up in setUp turn provider values into a
 * state word plus data, and the getters format the stored cents on each read. The actions never
 * write those figures or codes themselves: a transfer reloads the user and a new code invalidates
 * inviteCodesProvider, and the results come back through the listeners. The static coroutines get
 * a screen handle and a container pointer instead of the model, and show their own messages.
 */
#include "features/panel/views/user_info/rewards_page_model.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/message_area.h"
#include "core/utils/text_clipboard.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/balance_service.h"
#include "features/panel/data/invite_code_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/currency_formatter.h"
#include "features/panel/notifier/invite_codes_provider.h"
#include "features/panel/views/screen_handles.h"

#include <limits>

namespace zindle {

namespace {

Logger& rewardsLog()
{
    return Logger::get(QStringLiteral("RewardsPage"));
}

QString rewardsText(const char* key)
{
    return textByKey(QString::fromUtf8(key));
}

// Fire and forget: a report that fails shows nothing.
QCoro::Task<> reportInviteLinkCopied()
{
    // The exception ends here as a debug entry, because the caller detaches the task and waits for
    // no result.
    try {
        co_await AnalyticsService::instance().logInviteLinkCopied();
    } catch (...) {
        rewardsLog().debug(QStringLiteral("invite_link_copied not reported"), ErrorInfo::current().text());
    }
}

} // namespace

RewardsPageModel::RewardsPageModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

RewardsPageModel::RewardsPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void RewardsPageModel::setUp()
{
    listen(
        userInfoProvider,
        [this](const AsyncValue<UserInfoPair>& info) {
            // Cleared before the branches, so an error text never stands beside a later state that
            // is not "error".
            m_balanceError.clear();
            if (info.hasError()) {
                m_balanceState = QStringLiteral("error");
                m_balanceError = info.errorOrNull()->text();
            } else if (const UserInfoPair* pair = info.valueOrNull()) {
                // A pair without a user is a valid answer: it gives "empty" and sets both figures
                // to 0. The error and loading branches leave the figures as they were, so the
                // state word decides whether they are current.
                m_balanceState = pair->first ? QStringLiteral("ready") : QStringLiteral("empty");
                m_balanceCents = pair->first ? pair->first->balance : 0;
                m_commissionCents = pair->first ? pair->first->commissionBalance : 0;
            } else {
                m_balanceState = QStringLiteral("loading");
            }
            emit balanceChanged();
        },
        true);
    // The figures follow the currency and the language.
    listen(currencyCodeProvider, [this](const QString&) { emit balanceChanged(); });
    listen(currencySymbolProvider, [this](const QString&) { emit balanceChanged(); });
    listen(localePreferencesProvider, [this](AppLocale) { emit balanceChanged(); });
    listen(
        inviteCodesProvider,
        [this](const AsyncValue<QList<InviteCode>>& value) {
            // Unlike the balance figures, the codes are dropped on each change, so the list is
            // empty while loading and after an error. That also keeps the appends below from
            // doubling the entries.
            m_codes.clear();
            m_codesError.clear();
            if (value.hasError()) {
                m_codesState = QStringLiteral("error");
                m_codesError = value.errorOrNull()->text();
            } else if (const QList<InviteCode>* list = value.valueOrNull()) {
                for (const InviteCode& code : *list)
                    m_codes.append(code.code);
                m_codesState = m_codes.isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
            } else {
                m_codesState = QStringLiteral("loading");
            }
            emit codesChanged();
        },
        true);
}

// Surrounding blanks are ignored and an empty text fails to parse. " 25 " gives 2500 cents, while
// "0" and "-5" give none.
std::optional<qint64> RewardsPageModel::amountInCents(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The bound is checked in units, before the multiplication, so a huge number cannot overflow.
    // 2147483647 / 100 is 21474836 in whole numbers: that amount passes and becomes 2147483600
    // cents, and 21474837 is refused.
    const qint64 units = trimmed.toLongLong(&ok);
    // toLongLong takes no fractions or exponents; 1.5 and 1e3 stay unreadable.
    if (!ok || units <= 0 || units > std::numeric_limits<qint32>::max() / 100)
        return std::nullopt;
    return units * 100;
}

QString RewardsPageModel::formatCents(double cents) const
{
    // A model built without a container has no formatter to read, so its figures are empty texts.
    if (!hasContainer())
        return {};
    // The cents are a double, so the division keeps the fraction: 1250 becomes 12.5. The formatter
    // is read on each call, which is why the listeners only need to emit balanceChanged when the
    // currency or language changes.
    return container().read(currencyFormatterProvider)->format(cents / 100);
}

QString RewardsPageModel::balance() const
{
    return formatCents(m_balanceCents);
}

QString RewardsPageModel::commission() const
{
    return formatCents(m_commissionCents);
}

ScreenHandle RewardsPageModel::screen() const
{
    return shownScreen(container(), lifetime());
}

void RewardsPageModel::back()
{
    const std::shared_ptr<Router> router = container().read(routerProvider);
    if (router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/user-info"));
}

void RewardsPageModel::transfer(const QString& amount)
{
    const std::optional<qint64> cents = amountInCents(amount);
    if (!cents) {
        // Emitted here as well, since no task is started that could emit it later.
        emit transferFinished();
        return;
    }
    // The callback ignores the result because the coroutine has already shown its message; a
    // refused transfer also ends in transferFinished.
    run(m_transferring, _transferCommission(screen(), &container(), *cents),
        [this](bool) { emit transferFinished(); });
}

QCoro::Task<bool> RewardsPageModel::_transferCommission(ScreenHandle context, ProviderContainer* container,
                                                        qint64 cents)
{
    const std::optional<QString> token = co_await getToken();
    if (!token) {
        context.showMessage(rewardsText("userInfo.noAccessToken"), MessageTone::plain,
                            MessageArea::defaultDuration);
        co_return false;
    }
    // An optional tells a failure with an empty text from no failure at all. The message is put
    // together after the catch block, once the exception has been turned into text.
    std::optional<QString> failure;
    try {
        BalanceService balances;
        co_await balances.transferCommission(*token, cents);
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    if (failure) {
        context.showMessage(rewardsText("transferDialog.transferError") + QStringLiteral(": ") + *failure,
                            MessageTone::error, MessageArea::defaultDuration);
        co_return false;
    }
    // Shown before the reload, so the user does not wait for a second request to learn that the
    // transfer took. The task itself ends only after the reload.
    context.showMessage(rewardsText("transferDialog.transferSuccess"), MessageTone::success,
                        MessageArea::defaultDuration);
    // The container is the app's, which outlives every page.
    co_await container->notifier<UserInfoViewModel>(userInfoViewModelProvider).fetchUserInfo();
    co_return true;
}

void RewardsPageModel::generate()
{
    run(_generateInviteCode(screen(), &container()));
}

QCoro::Task<> RewardsPageModel::_generateInviteCode(ScreenHandle context, ProviderContainer* container)
{
    const std::optional<QString> token = co_await getToken();
    if (!token) {
        // Stops before the panel is asked, since the request needs the token.
        context.showMessage(rewardsText("userInfo.noAccessToken"), MessageTone::plain, inviteMessageDuration);
        co_return;
    }
    std::optional<QString> failure;
    try {
        InviteCodeService invites;
        co_await invites.generateInviteCode(*token);
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    if (failure) {
        context.showMessage(rewardsText("inviteCode.inviteCodeGenerateError") + QStringLiteral(": ")
                                + *failure,
                            MessageTone::error, inviteMessageDuration);
        co_return;
    }
    context.showMessage(rewardsText("inviteCode.generateInviteCode"), MessageTone::success,
                        inviteMessageDuration);
    // Reached only after a success. The request's own answer is not used; the new code gets into
    // m_codes through the listener on inviteCodesProvider.
    container->invalidate(inviteCodesProvider);
}

void RewardsPageModel::copy(const QString& text, const QString& shown)
{
    // A refusal by the clipboard is logged and ends the method, so the "copied" message appears
    // only after setText has returned normally.
    try {
        container().read(textClipboardProvider)->setText(text);
    } catch (...) {
        rewardsLog().warning(QStringLiteral("the clipboard refused the text"), ErrorInfo::current());
        return;
    }
    screen().showMessage(rewardsText("inviteCode.copiedInviteCode") + u' ' + shown, MessageTone::plain,
                         inviteMessageDuration);
}

void RewardsPageModel::copyCode(const QString& code)
{
    copy(code, code);
}

// Building the link can throw; then nothing is copied, shown or reported. The link serves both as
// the copied text and as the text named in the message.
void RewardsPageModel::copyLink(const QString& code)
{
    QString link;
    try {
        link = InviteCodeService::getInviteLink(code);
    } catch (...) {
        rewardsLog().warning(QStringLiteral("no invite link without the panel's address"),
                             ErrorInfo::current());
        return;
    }
    copy(link, link);
    detached(reportInviteLinkCopied());
}

} // namespace zindle
