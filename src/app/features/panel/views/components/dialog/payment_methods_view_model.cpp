/*
 * Supplies the rows of the payment sheets and carries a press of Pay over to the payment flow. The
 * constructor filters the panel's methods once and builds one row for each record kept, so a row's
 * index is also its index in m_shown. pay() asks the sheet to close, closes what lies beneath if
 * requested, and starts proceed() detached. That coroutine is static and works on its own copies,
 * because the view model belongs to the popup and may be gone when it resumes.
 */
#include "features/panel/views/components/dialog/payment_methods_view_model.h"

#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"

namespace zindle {

using Json = nlohmann::ordered_json;
using payment_methods::PaymentIcon;

PaymentOptionList::PaymentOptionList(QObject* parent)
    : QAbstractListModel(parent)
{ }

void PaymentOptionList::setOptions(QList<PaymentOption> options)
{
    // The rows must be swapped between these two calls: attached views drop what they know of the
    // old rows and read the new ones afterwards.
    beginResetModel();
    m_options = std::move(options);
    endResetModel();
}

int PaymentOptionList::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_options.size());
}

QVariant PaymentOptionList::data(const QModelIndex& index, int role) const
{
    // Rejects an index of another model, one out of range and one with a parent, so at() below
    // always gets an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PaymentOption& option = m_options.at(index.row());
    switch (role) {
    case NameRole:
        return option.name;
    case ValueRole:
        return option.value;
    case IconKindRole:
        switch (option.icon.kind) {
        case PaymentIcon::Kind::asset:
            return QStringLiteral("asset");
        case PaymentIcon::Kind::tile:
            return QStringLiteral("tile");
        case PaymentIcon::Kind::glyph:
            return QStringLiteral("glyph");
        }
        return {};
    case AssetRole:
        return option.icon.asset;
    case TileColorRole:
        return option.icon.tile;
    case GlyphRole:
        // Glyph 0 means no glyph and gives an empty string rather than a string holding a NUL
        // character.
        return option.icon.glyph ? QString(QChar(option.icon.glyph)) : QString();
    case GlyphSizeRole:
        return option.icon.size;
    default:
        return {};
    }
}

QHash<int, QByteArray> PaymentOptionList::roleNames() const
{
    // QML delegates read the roles by these names, so renaming one means changing the delegates
    // too.
    return {{NameRole, "name"},          {ValueRole, "value"},         {IconKindRole, "iconKind"},
            {AssetRole, "asset"},        {TileColorRole, "tileColor"}, {GlyphRole, "glyph"},
            {GlyphSizeRole, "glyphSize"}};
}

// m_shown is filtered from m_request, not from the parameter, which has been moved from by then.
// This relies on m_request being declared before m_shown, since members are initialised in
// declaration order.
PaymentMethodsViewModel::PaymentMethodsViewModel(ProviderContainer& container, PaymentMethodsRequest request,
                                                 std::shared_ptr<PaymentSurface> surface,
                                                 TypeChooser chooseType, std::function<void()> closeParent,
                                                 QObject* parent)
    : QObject(parent)
    , m_container(&container)
    , m_request(std::move(request))
    , m_surface(std::move(surface))
    , m_chooseType(std::move(chooseType))
    , m_closeParent(std::move(closeParent))
    , m_shown(payment_methods::visibleMethods(m_request.paymentMethods))
{
    const QString unknown = textByKey(QStringLiteral("payments.dialog.unknownPaymentMethod"));
    QList<PaymentOption> options;
    // Keep one row per record and the same order; selectedPaymentMethod() uses the row index on
    // m_shown.
    for (const Json& method : m_shown) {
        const payment_methods::PaymentInfo info = payment_methods::paymentInfo(method, unknown);
        options << PaymentOption{info.name, payment_methods::fieldText(method, "payment"), info.icon};
    }
    m_methods.setOptions(std::move(options));
}

std::optional<Json> PaymentMethodsViewModel::selectedPaymentMethod() const
{
    if (m_selected < 0)
        return std::nullopt;
    return m_shown.at(std::size_t(m_selected));
}

void PaymentMethodsViewModel::selectPaymentMethod(int index)
{
    // Choosing the selected row again emits nothing, and an index out of range leaves the
    // selection as it was.
    if (index < 0 || index >= m_methods.rowCount() || index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged();
}

void PaymentMethodsViewModel::pay()
{
    const std::optional<Json> method = selectedPaymentMethod();
    if (!method)
        return;
    emit closeRequested();
    if (m_request.closeParentSheet && m_closeParent)
        m_closeParent();
    // Copied from m_request, not moved, so request() stays whole after Pay.
    PaymentFlowOrder order{.tradeNo = m_request.tradeNo,
                           .totalAmount = m_request.totalAmount,
                           .period = m_request.period,
                           .onPaymentSuccess = m_request.onPaymentSuccess};
    // Everything the coroutine needs goes in by value; only the container is a pointer, and it
    // must outlive the payment.
    detached(proceed(m_container, std::move(order), m_surface, m_chooseType, *method));
}

QCoro::Task<> PaymentMethodsViewModel::proceed(ProviderContainer* container, PaymentFlowOrder order,
                                               std::shared_ptr<PaymentSurface> surface,
                                               TypeChooser chooseType, Json method)
{
    // The sheet animates out first.
    co_await sleep(closeDelay);
    // Stays empty for a method that needs no second choice: one with a single payment type skips
    // the block and starts at once, one with two waits for the user.
    std::optional<QString> type;
    if (payment_methods::requiresSecondarySelection(method)) {
        if (!chooseType)
            co_return;
        type = co_await chooseType(method);
        if (!type)
            co_return;
    }
    // Checked after the waits, because a payment of the same order may have started during the
    // delay or while the type sheet was open.
    if (PaymentFlow::isRunning(order.tradeNo))
        co_return;
    // Must come before start(), whose arguments move surface away.
    surface->showLoading(textByKey(QStringLiteral("order.recovery.pleaseWait")));
    PaymentFlow::start(*container, std::move(order), std::move(surface), std::move(method), std::move(type));
}

} // namespace zindle
