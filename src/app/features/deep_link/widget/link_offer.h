#pragma once

#include "core/async/lifetime.h"
#include "core/logger/layer_loggers.h"
#include "core/notification/notification_context.h"
#include "core/providers/provider_container.h"
#include "utils/link_parsers.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace zindle {

// Offers each received profile link to the user once the root scaffold is mounted: the window comes up with
// focus and a confirmation titled "New Profile" shows the link's name and URL. OK opens the add-profile sheet
// with the URL, which adds it; Cancel or a dismissal does nothing. Nothing is fetched before OK. One offer at
// a time: a link that arrives meanwhile waits, and a later one replaces it.
class LinkOffer
    : public QObject
    , public PresLogger
{
    Q_OBJECT
public:
    // Asks the user; true for OK.
    using Confirm
        = std::function<QCoro::Task<bool>(NotificationContext* context, QString title, QString message)>;

    explicit LinkOffer(ProviderContainer& container, Confirm confirm = {});

    void offer(const ProfileLink& link);
    [[nodiscard]] bool showing() const { return m_showing; }
    [[nodiscard]] const std::optional<ProfileLink>& waiting() const { return m_waiting; }

    // "<name>\n<url>", the URL alone for a link without a name.
    [[nodiscard]] static QString message(const ProfileLink& link);

private:
    void showNext();
    static QCoro::Task<> present(LinkOffer* self, LifetimeToken alive, ProfileLink link);

    ProviderContainer* m_container;
    Confirm m_confirm;
    std::optional<ProfileLink> m_waiting;
    bool m_showing = false;
    Lifetime m_lifetime;
};

// The app's one offer. Tests override it.
extern const Provider<std::shared_ptr<LinkOffer>> linkOfferProvider;

} // namespace zindle
