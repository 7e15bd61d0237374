#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/model/invite_code.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/panel/views/user_info/user_info_view_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zindle {

// The rewards page ("/rewards"): the balance card over userInfoProvider and the invite codes over
// inviteCodesProvider. Amounts from the panel are cents, shown as currency units; amounts typed in are whole
// currency units, sent as cents. Commission moves to the balance by Transfer only: the panel has no payout
// request, so no screen offers one.
class RewardsPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" (no user) or "ready".
    Q_PROPERTY(QString balanceState READ balanceState NOTIFY balanceChanged)
    Q_PROPERTY(QString balanceError READ balanceError NOTIFY balanceChanged)
    Q_PROPERTY(QString balance READ balance NOTIFY balanceChanged)
    Q_PROPERTY(QString commission READ commission NOTIFY balanceChanged)
    // "loading", "error", "empty" or "ready".
    Q_PROPERTY(QString codesState READ codesState NOTIFY codesChanged)
    Q_PROPERTY(QString codesError READ codesError NOTIFY codesChanged)
    Q_PROPERTY(QStringList codes READ codes NOTIFY codesChanged)
    Q_PROPERTY(bool transferring READ transferring NOTIFY transferringChanged)
public:
    static constexpr std::chrono::milliseconds inviteMessageDuration{3000};

    explicit RewardsPageModel(QObject* parent = nullptr);
    explicit RewardsPageModel(ProviderContainer& container, QObject* parent = nullptr);

    // A typed amount in cents: a whole number of units above 0 whose cents fit in 32 bits; none otherwise.
    [[nodiscard]] static std::optional<qint64> amountInCents(const QString& text);

    // Sends the transfer with the stored token and reports the outcome; after a transfer that took, the
    // user is loaded again so that both figures are the panel's. True when the transfer took.
    static QCoro::Task<bool> _transferCommission(ScreenHandle context, ProviderContainer* container,
                                                 qint64 cents);
    // Asks the panel for a new invite code; after one was made, the list is loaded again.
    static QCoro::Task<> _generateInviteCode(ScreenHandle context, ProviderContainer* container);

    [[nodiscard]] const QString& balanceState() const { return m_balanceState; }
    [[nodiscard]] const QString& balanceError() const { return m_balanceError; }
    [[nodiscard]] QString balance() const;
    [[nodiscard]] QString commission() const;
    [[nodiscard]] const QString& codesState() const { return m_codesState; }
    [[nodiscard]] const QString& codesError() const { return m_codesError; }
    [[nodiscard]] const QStringList& codes() const { return m_codes; }
    [[nodiscard]] bool transferring() const { return m_transferring.running(); }

    // Back when the router can go back, else to the account centre.
    Q_INVOKABLE void back();
    // The Transfer dialog's Confirm: an unreadable, zero or negative amount sends nothing and says nothing.
    // transferFinished follows in every case, once the transfer is done.
    Q_INVOKABLE void transfer(const QString& amount);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void copyCode(const QString& code);
    // Copies the code's invite link and reports invite_link_copied.
    Q_INVOKABLE void copyLink(const QString& code);

signals:
    void balanceChanged();
    void codesChanged();
    void transferringChanged();
    void transferFinished();

private:
    void setUp();
    [[nodiscard]] ScreenHandle screen() const;
    [[nodiscard]] QString formatCents(double cents) const;
    void copy(const QString& text, const QString& shown);

    QString m_balanceState = QStringLiteral("loading");
    QString m_balanceError;
    double m_balanceCents = 0;
    double m_commissionCents = 0;
    QString m_codesState = QStringLiteral("loading");
    QString m_codesError;
    QStringList m_codes;
    Busy m_transferring{this, &RewardsPageModel::transferringChanged};
};

} // namespace zindle
