#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/panel/service/subscription.h"

#include <QCoroTask>
#include <chrono>

namespace zindle {

// The update-subscription confirmation: re-imports the account's subscription as the active profile. The
// import shows its own outcome; the dialog adds its confirmation only after an import that took.
class UpdateSubscriptionDialogModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    static constexpr std::chrono::milliseconds messageDuration{3000};

    explicit UpdateSubscriptionDialogModel(QObject* parent = nullptr);
    explicit UpdateSubscriptionDialogModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool loading() const { return m_busy.running(); }
    Q_INVOKABLE void confirm();

    // The import's outcome, or the text of what it threw.
    struct Result
    {
        std::optional<panel::SubscriptionOutcome> outcome;
        QString errorText;
    };
    static QCoro::Task<Result> update(ProviderContainer& container, ScreenHandle screen);

signals:
    void loadingChanged();
    void closeRequested();

private:
    Busy m_busy{this, &UpdateSubscriptionDialogModel::loadingChanged};
};

} // namespace zindle
