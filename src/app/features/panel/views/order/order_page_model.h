#pragma once

#include "core/localization/app_locale.h"
#include "core/viewmodel/view_model.h"
#include "features/panel/model/order.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/panel/views/components/dialog/payment_methods_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <optional>

class QQuickItem;

namespace zindle {

class CurrencyFormatter;

// One row of an order's details sheet.
struct OrderDetailItem
{
    QString label;
    QString value;
    bool copyable = false;
    QString copyTooltip;
    std::optional<QString> copiedMessage;

    bool operator==(const OrderDetailItem&) const = default;
};

// The outcome of loading the order list: the orders, or the text the error view shows.
struct OrdersLoad
{
    std::optional<QList<Order>> orders;
    QString error;
};

// How the chip of a status looks; the page maps it to the theme's colours (error, tertiary, muted text).
enum class OrderStatusTone { unpaid, paid, muted };

// "Order Management": the signed-in user's orders as cards, a details sheet per order, and Cancel and Pay for
// an unpaid one. Pay opens the payment-methods sheet; a payment it reports runs the post-payment update,
// which refreshes this list. While the page lives it holds the store's success action.
class OrderPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // Cards: title, subtitle (empty: none), amount, statusText, statusTone ("unpaid", "paid", "muted"),
    // timeText, tradeNoText, unpaid (Cancel and Pay show), canPay, and details: the sheet's rows (label,
    // value, copyable, copyTooltip, copiedMessage).
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed)
    // A fetch is running: the spinner shows, even over an older list.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The latest fetch's failure; empty when it worked.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
public:
    // Opens the payment web page for an order of this page: the payment URL and the order's trade number.
    // The page calls onPaid when it reports a successful payment (with the trade number it knows, if any);
    // that runs the order page's post-payment update. Installed by the payment web page; none: the action
    // only logs.
    using WebPageOpener
        = std::function<void(ProviderContainer& ref, const QString& paymentUrl, const QString& tradeNo,
                             std::function<void(std::optional<QString> tradeNo)> onPaid)>;
    // The loading overlay over the card's window.
    struct Overlay
    {
        std::function<void()> show;
        std::function<void()> hide;
    };

    explicit OrderPageModel(QObject* parent = nullptr);
    explicit OrderPageModel(ProviderContainer& container, QObject* parent = nullptr);
    ~OrderPageModel() override;

    [[nodiscard]] QVariantList orders() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString loadError() const { return m_error; }
    [[nodiscard]] const QList<Order>& orderList() const { return m_orders; }

    // Starts a new fetch; the list follows the latest one, an older answer is dropped.
    Q_INVOKABLE void refresh();
    // card: the order card's item, the screen the action's messages need.
    Q_INVOKABLE void cancelOrder(int index, QQuickItem* card);
    Q_INVOKABLE void payOrder(int index, QQuickItem* card);
    // Writes value to the clipboard and shows message (when not empty) while row is on screen.
    Q_INVOKABLE void copy(const QString& value, const QString& message, QQuickItem* row);

    static void setWebPageOpener(WebPageOpener opener);

    // The rules of the cards, all texts in the current locale.
    [[nodiscard]] static QString _getOrderStatusText(std::optional<qint64> status);
    [[nodiscard]] static OrderStatusTone _getStatusTone(std::optional<qint64> status);
    [[nodiscard]] static QString _orderAmount(const Order& order, const CurrencyFormatter& formatter);
    [[nodiscard]] static QString _formatPaymentCycle(const std::optional<QString>& period);
    // Trimmed; none without a plan or for a blank name.
    [[nodiscard]] static std::optional<QString> _orderPlanName(const Order& order, AppLocale locale);
    [[nodiscard]] static QString _formatTimestamp(std::optional<qint64> createdAt);
    [[nodiscard]] static QList<OrderDetailItem> _detailItems(const Order& order);
    // The payment sheet needs both the trade number and the amount.
    [[nodiscard]] static bool _canPay(const Order& order);

    // The flows behind the actions, on the card's screen.
    static QCoro::Task<OrdersLoad> _fetchUserOrders();
    // True when the panel took the cancel and the card is still shown (the list is refreshed then).
    static QCoro::Task<bool> _cancelOrder(ScreenHandle card, Order order);
    // Shows the overlay, loads the payment methods and hides the overlay again whatever happens. The
    // sheet's request (without its actions) when the card is still shown; none otherwise.
    static QCoro::Task<std::optional<PaymentMethodsRequest>>
    _loadPaymentRequest(ScreenHandle card, Order order, Overlay overlay);
    // Gives request the order page's actions: a reported payment goes to the order page's post-payment
    // entry; the web-page action opens the payment web page over page.
    static void _attachPaymentActions(PaymentMethodsRequest& request, const Order& order,
                                      ProviderContainer& ref, const ScreenHandle& page);

signals:
    void changed();

private:
    void start();
    [[nodiscard]] ScreenHandle screenOf(QQuickItem* item) const;
    [[nodiscard]] std::optional<Order> orderAt(int index) const;

    QList<Order> m_orders;
    bool m_loading = true;
    QString m_error;
    quint64 m_generation = 0;
};

} // namespace zindle
