#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/model/ticket.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace zindle {

// A ticket as QML hands it between pages: its fields under the panel's keys.
[[nodiscard]] QVariantMap ticketToVariant(const Ticket& ticket);
[[nodiscard]] Ticket ticketFromVariant(const QVariantMap& map);

// The outcome of loading tickets: the answer, or the error text to show.
template <typename T> struct TicketLoad
{
    std::optional<T> value;
    QString error;
};

// The support button: whether any of the user's tickets is not closed, and the way into the ticket list.
// Every failure leaves the flag as it was and shows nothing.
class TicketFloatingButtonModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasOpenTickets READ hasOpenTickets NOTIFY hasOpenTicketsChanged)
public:
    static inline const QString listPage
        = QStringLiteral("qrc:/Zindle/features/panel/views/ticket/TicketListPage.qml");

    explicit TicketFloatingButtonModel(QObject* parent = nullptr);
    explicit TicketFloatingButtonModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool hasOpenTickets() const { return m_open; }
    Q_INVOKABLE void checkUnreadTickets();
    // The list covers the app shell; the check runs again when it closes.
    Q_INVOKABLE void openTicketList();

    // Whether any ticket's status is not 1; none without a token (no request) or on a failure.
    static QCoro::Task<std::optional<bool>> anyOpenTicket();

signals:
    void hasOpenTicketsChanged();

private:
    bool m_open = false;
};

// "My Tickets": the user's tickets as cards, with loading, empty and error views.
class TicketListPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // Cards: id, subject, statusText, open, priorityText, timeText.
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty when the last load worked.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
public:
    static inline const QString detailPage
        = QStringLiteral("qrc:/Zindle/features/panel/views/ticket/TicketDetailPage.qml");

    explicit TicketListPageModel(QObject* parent = nullptr);
    explicit TicketListPageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QVariantList tickets() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString loadError() const { return m_error; }

    Q_INVOKABLE void load();
    // Pushes the ticket's conversation on the current navigator; the list reloads when it closes.
    Q_INVOKABLE void openTicket(int index);
    // The new-ticket sheet closed with result: true reloads, anything else changes nothing.
    Q_INVOKABLE void createSheetClosed(const QVariant& result);

    static QCoro::Task<TicketLoad<QList<Ticket>>> fetchTicketList();

signals:
    void changed();

private:
    QList<Ticket> m_tickets;
    bool m_loading = true;
    QString m_error;
};

// The new-ticket sheet: subject, level and description, checked when submitted.
class CreateTicketDialogModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(QString subjectError READ subjectError NOTIFY errorsChanged)
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY errorsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    explicit CreateTicketDialogModel(QObject* parent = nullptr);
    explicit CreateTicketDialogModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] int level() const { return m_level; }
    void setLevel(int level);
    [[nodiscard]] QString subjectError() const { return m_subjectError; }
    [[nodiscard]] QString descriptionError() const { return m_descriptionError; }
    [[nodiscard]] bool submitting() const { return m_submitting.running(); }

    // Checks both fields; when they pass, creates the ticket and emits created() while the sheet is shown.
    Q_INVOKABLE void submit(const QString& subject, const QString& description);

    // Creates the ticket with the trimmed texts and shows the result notice; true when created.
    static QCoro::Task<bool> submitTicket(ScreenHandle screen, qint64 level, QString subject,
                                          QString description);

signals:
    void levelChanged();
    void errorsChanged();
    void submittingChanged();
    void created();

private:
    int m_level = 1;
    QString m_subjectError;
    QString m_descriptionError;
    Busy m_submitting{this, &CreateTicketDialogModel::submittingChanged};
};

// One ticket's conversation: the ticket card, the messages, the reply bar and closing.
class TicketDetailPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The ticket handed in by the list; replaced by every load.
    Q_PROPERTY(QVariantMap ticket READ ticket WRITE setTicket NOTIFY ticketChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY ticketChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY ticketChanged)
    Q_PROPERTY(QString priorityText READ priorityText NOTIFY ticketChanged)
    Q_PROPERTY(QString createdText READ createdText NOTIFY ticketChanged)
    // Not closed: the close action and the reply bar show.
    Q_PROPERTY(bool open READ open NOTIFY ticketChanged)
    // Bubbles: text, author, mine, timeText.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY ticketChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(QString reply READ reply WRITE setReply NOTIFY replyChanged)
public:
    explicit TicketDetailPageModel(QObject* parent = nullptr);
    explicit TicketDetailPageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QVariantMap ticket() const { return ticketToVariant(m_ticket); }
    void setTicket(const QVariantMap& ticket);
    void setTicket(const Ticket& ticket);
    [[nodiscard]] QString subject() const { return m_ticket.subject; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString priorityText() const;
    [[nodiscard]] QString createdText() const;
    [[nodiscard]] bool open() const { return m_ticket.status != Ticket::closed; }
    [[nodiscard]] QVariantList messages() const;
    [[nodiscard]] bool loading() const { return m_loading.running() || m_closing.running(); }
    [[nodiscard]] bool sending() const { return m_sending.running(); }
    [[nodiscard]] QString loadError() const { return m_error; }
    [[nodiscard]] QString reply() const { return m_reply; }
    void setReply(const QString& reply);

    Q_INVOKABLE void load();
    // A blank reply only shows "Please enter reply"; a sent one clears the input and reloads.
    Q_INVOKABLE void sendReply();
    // The page shows the close confirmation, then hands its result here: only true closes the ticket.
    Q_INVOKABLE void closeConfirmed(const QVariant& result);

    static QCoro::Task<TicketLoad<Ticket>> fetchTicket(qint64 id);
    static QCoro::Task<bool> replyTicket(ScreenHandle screen, qint64 id, QString reply);
    static QCoro::Task<bool> closeTicket(ScreenHandle screen, qint64 id);

signals:
    void ticketChanged();
    void loadingChanged();
    void sendingChanged();
    void loadErrorChanged();
    void replyChanged();
    // After a load, once drawn, the conversation scrolls to its end.
    void scrollToEndRequested();
    // The ticket was closed: the page leaves with result.
    void closeRequested(const QVariant& result);

private:
    void setError(const QString& error);
    void applyLoad(const TicketLoad<Ticket>& load);

    Ticket m_ticket;
    QString m_error;
    QString m_reply;
    Busy m_sending{this, &TicketDetailPageModel::sendingChanged};
    Busy m_loading{this, &TicketDetailPageModel::loadingChanged};
    Busy m_closing{this, &TicketDetailPageModel::loadingChanged};
};

} // namespace zindle
