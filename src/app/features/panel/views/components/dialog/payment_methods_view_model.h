#pragma once

#include "features/panel/service/payment_flow.h"
#include "features/panel/views/components/dialog/payment_method_rules.h"
#include "features/panel/views/components/dialog/payment_methods_dialog.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace zindle {

// One row of a payment sheet: a method, or a type of an aggregated method.
struct PaymentOption
{
    QString name;
    // The method's "payment", or the type.
    QString value;
    payment_methods::PaymentIcon icon;
};

// The rows of a payment sheet, with their pictures.
class PaymentOptionList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the payment sheets")
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ValueRole,
        // "asset", "tile" or "glyph"
        IconKindRole,
        AssetRole,
        TileColorRole,
        GlyphRole,
        GlyphSizeRole,
    };

    explicit PaymentOptionList(QObject* parent = nullptr);
    void setOptions(QList<PaymentOption> options);
    [[nodiscard]] const QList<PaymentOption>& options() const { return m_options; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<PaymentOption> m_options;
};

// The payment-methods sheet's state: the methods it offers and the one chosen. Pay closes the sheet and
// hands the payment to a PaymentFlow, which outlives the sheet.
class PaymentMethodsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showPaymentMethodsDialog")
    Q_PROPERTY(zindle::PaymentOptionList* methods READ methods CONSTANT)
    Q_PROPERTY(bool empty READ empty CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
public:
    // Asks for one type of an aggregated method (the secondary sheet); none when the user cancelled.
    using TypeChooser = std::function<QCoro::Task<std::optional<QString>>(nlohmann::ordered_json method)>;
    static constexpr std::chrono::milliseconds closeDelay{100};

    PaymentMethodsViewModel(ProviderContainer& container, PaymentMethodsRequest request,
                            std::shared_ptr<PaymentSurface> surface, TypeChooser chooseType,
                            std::function<void()> closeParent, QObject* parent = nullptr);

    [[nodiscard]] PaymentOptionList* methods() { return &m_methods; }
    [[nodiscard]] bool empty() const { return m_methods.rowCount() == 0; }
    [[nodiscard]] int selectedIndex() const { return m_selected; }
    [[nodiscard]] bool hasSelection() const { return m_selected >= 0; }
    // The chosen method's record; none before a choice.
    [[nodiscard]] std::optional<nlohmann::ordered_json> selectedPaymentMethod() const;
    [[nodiscard]] const PaymentMethodsRequest& request() const { return m_request; }

    Q_INVOKABLE void selectPaymentMethod(int index);
    // Closes the sheet (and the one beneath when asked), then, once the type is chosen where one must be,
    // shows the loading overlay and starts the payment. Nothing without a chosen method; nothing starts for
    // an order whose payment is running.
    Q_INVOKABLE void pay();

signals:
    void selectionChanged();
    void closeRequested();

private:
    static QCoro::Task<> proceed(ProviderContainer* container, PaymentFlowOrder order,
                                 std::shared_ptr<PaymentSurface> surface, TypeChooser chooseType,
                                 nlohmann::ordered_json method);

    ProviderContainer* m_container;
    PaymentMethodsRequest m_request;
    std::shared_ptr<PaymentSurface> m_surface;
    TypeChooser m_chooseType;
    std::function<void()> m_closeParent;
    nlohmann::ordered_json m_shown;
    PaymentOptionList m_methods;
    int m_selected = -1;
};

} // namespace zindle
