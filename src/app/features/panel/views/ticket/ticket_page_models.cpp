/*
 * Runs the ticket pages: the support button's check, the list, the new-ticket sheet and the
 * conversation. Loads are static coroutines that read the stored token, ask the service and return
 * a value or an error text instead of throwing. Changes to a ticket go through one shared helper
 * that also shows the result notice. The coroutines work on their own copies and never touch a
 * model; a model's members change only in its own methods and in the callbacks given to run.
 */
#include "features/panel/views/ticket/ticket_page_models.h"

#include "core/async/timer_source.h"
#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/ticket_service.h"
#include "features/panel/views/screen_handles.h"
#include "features/panel/views/ticket/ticket_texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace zindle {

namespace {

QString ticketText(const char* key)
{
    return textByKey(QString::fromLatin1(key));
}

// The notice tone gives the tertiary colour in colourOf, not the green of the success tone.
void showSuccess(const ScreenHandle& screen, const QString& text)
{
    screen.showMessage(text, MessageTone::notice, MessageArea::defaultDuration,
                       QStringLiteral("checkCircle"));
}

void showFailure(const ScreenHandle& screen, const TicketFailure& failure)
{
    screen.showMessage(mapTicketError(failure), MessageTone::error, MessageArea::defaultDuration,
                       QStringLiteral("errorCircle"));
}

// The stored token, or the flow's failure for its absence.
QCoro::Task<QString> requireTicketToken()
{
    const std::optional<QString> token = co_await getToken();
    // Thrown rather than returned, so that changeTicket handles a missing token in the same catch
    // as a failed request. The noToken cause lets mapTicketError show this text without its
    // "Exception: " prefix.
    if (!token)
        throw TicketFlowError(TicketFailure::Cause::noToken, ticketText("ticket.noAccessToken"));
    co_return *token;
}

// A request that changes a ticket, given the token; true when the service counts it as done.
using TicketRequest = std::function<QCoro::Task<bool>(QString token)>;

// Parameters are taken by value because the coroutine suspends: its frame then owns them until the
// answer is in. The local service lives in the same frame for the same reason.
QCoro::Task<bool> createRequest(QString token, qint64 level, QString message, QString subject)
{
    TicketService service;
    const bool done = co_await service.createTicket(token, level, message, subject);
    co_return done;
}

// The message goes before the id here, both in this signature and in the service call.
QCoro::Task<bool> replyRequest(QString token, QString message, qint64 id)
{
    TicketService service;
    const bool done = co_await service.replyTicket(token, message, id);
    co_return done;
}

QCoro::Task<bool> closeRequest(QString token, qint64 id)
{
    TicketService service;
    const bool done = co_await service.closeTicket(token, id);
    co_return done;
}

// Sends the request with the stored token and shows the result notice: doneKey's text when done, else the
// failure's mapped text (failedKey's text when the service did not count it as done). True when done and
// the screen is still shown.
QCoro::Task<bool> changeTicket(ScreenHandle screen, TicketRequest request, const char* failedKey,
                               const char* doneKey)
{
    TicketFailure failure;
    try {
        const QString token = co_await requireTicketToken();
        // The token is fetched first and the request built only afterwards, so without a token
        // nothing is sent.
        QCoro::Task<bool> sent = request(token);
        const bool done = co_await std::move(sent);
        // A plain false joins the path of thrown errors, so the user gets one failure notice
        // whichever way the request went wrong.
        if (!done)
            throw TicketFlowError(TicketFailure::Cause::notDone, ticketText(failedKey));
        showSuccess(screen, ticketText(doneKey));
        // The screen may have gone during the waits. The change then still happened, but the
        // caller gets false and skips its follow-up, such as emitting created() or reloading.
        co_return screen.shown();
    } catch (...) {
        // Has to be called inside the handler, since current() rethrows the active exception to
        // inspect it.
        failure = TicketFailure::current();
    }
    showFailure(screen, failure);
    co_return false;
}

} // namespace

// Goes through JSON text, because the ticket writes one JSON library's type and Qt needs its own
// to build a map. ticketFromVariant takes the same way back.
QVariantMap ticketToVariant(const Ticket& ticket)
{
    const QByteArray json = QByteArray::fromStdString(ticket.toJson().dump());
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Exceptions from parsing pass to the caller; TicketDetailPageModel::setTicket catches them.
Ticket ticketFromVariant(const QVariantMap& map)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    return Ticket::fromJson(nlohmann::ordered_json::parse(json.toStdString()));
}

// ---- TicketFloatingButtonModel

TicketFloatingButtonModel::TicketFloatingButtonModel(QObject* parent)
    : ViewModel(parent)
{ }

TicketFloatingButtonModel::TicketFloatingButtonModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

// Three answers: true or false when the tickets were fetched, nullopt when nothing is known. The
// caller relies on this to tell "none open" from "could not ask".
QCoro::Task<std::optional<bool>> TicketFloatingButtonModel::anyOpenTicket()
{
    try {
        const std::optional<QString> token = co_await getToken();
        if (!token)
            co_return std::nullopt;
        TicketService service;
        const QList<Ticket> tickets = co_await service.fetchTickets(*token);
        // Any status other than closed counts as open, including ones ticketStatusText calls
        // unknown. Statuses 1 and 1 give false, 1 and 0 give true, and an empty list gives false.
        bool open = false;
        for (const Ticket& ticket : tickets)
            open = open || ticket.status != Ticket::closed;
        co_return open;
    } catch (...) {
        // The button never reports a failure.
    }
    co_return std::nullopt;
}

void TicketFloatingButtonModel::checkUnreadTickets()
{
    // An unknown answer or an unchanged one returns early, so the signal fires only when the flag
    // really flips.
    run(anyOpenTicket(), [this](std::optional<bool> open) {
        if (!open || *open == m_open)
            return;
        m_open = *open;
        emit hasOpenTicketsChanged();
    });
}

void TicketFloatingButtonModel::openTicketList()
{
    PageSpec page;
    page.source = listPage;
    page.name = QStringLiteral("TicketList");
    // Tickets may have been created or closed while the list was up, so the flag is fetched anew
    // rather than assumed.
    run(container().read(routerProvider)->pushPage(std::move(page), PushTarget::root),
        [this] { checkUnreadTickets(); });
}

// ---- TicketListPageModel

TicketListPageModel::TicketListPageModel(QObject* parent)
    : ViewModel(parent)
{ }

TicketListPageModel::TicketListPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

// Cards are rebuilt on each read, so their relative times are as old as the last read and move on
// only when changed() makes QML read again.
QVariantList TicketListPageModel::tickets() const
{
    // One clock reading serves all cards, so two tickets with the same update time cannot show
    // different ages.
    const QDateTime now = TimerSource::instance().currentDateTime();
    QVariantList cards;
    for (const Ticket& ticket : m_tickets)
        cards.append(QVariantMap{{QStringLiteral("id"), ticket.id},
                                 {QStringLiteral("subject"), ticket.subject},
                                 {QStringLiteral("statusText"), ticketStatusText(ticket.status)},
                                 {QStringLiteral("open"), ticket.status != Ticket::closed},
                                 {QStringLiteral("priorityText"), ticketPriorityText(ticket.level)},
                                 {QStringLiteral("timeText"), formatTicketTime(ticket.updatedAt, now)}});
    return cards;
}

// Sets either value or error, never both. An empty list is still a value, which is how "no
// tickets" differs from a failed load.
QCoro::Task<TicketLoad<QList<Ticket>>> TicketListPageModel::fetchTicketList()
{
    TicketLoad<QList<Ticket>> load;
    try {
        const std::optional<QString> token = co_await getToken();
        if (!token) {
            // Shown as it stands; only caught exceptions get the "load failed" prefix below.
            load.error = ticketText("ticket.noAccessToken");
            co_return load;
        }
        TicketService service;
        QList<Ticket> tickets = co_await service.fetchTickets(*token);
        load.value = std::move(tickets);
    } catch (...) {
        // The raw exception text follows the prefix, without mapTicketError: a text "abc" shows as
        // the loadTicketsFailed text, then ": abc".
        load.error
            = ticketText("ticket.loadTicketsFailed") + QStringLiteral(": ") + TicketFailure::current().text;
    }
    co_return load;
}

// The list, the flag and the error share one signal, so the members are set first and changed() is
// emitted once after them; emitting earlier would let QML read a mix of old and new state.
void TicketListPageModel::load()
{
    m_loading = true;
    m_error.clear();
    emit changed();
    run(fetchTicketList(), [this](TicketLoad<QList<Ticket>> load) {
        // A failure keeps the previous list; the error view hides it.
        if (load.value)
            m_tickets = std::move(*load.value);
        // Empty after a successful load, so this line also keeps the error view away.
        m_error = load.error;
        m_loading = false;
        emit changed();
    });
}

void TicketListPageModel::openTicket(int index)
{
    // The index comes from QML and may not fit the present list; one out of range is ignored.
    if (index < 0 || index >= m_tickets.size())
        return;
    PageSpec page;
    page.source = detailPage;
    // The key must match the detail model's ticket property. The whole ticket is handed over, so
    // the page has something to show, and an id to load by, before its own request answers.
    page.properties = {{QStringLiteral("ticket"), ticketToVariant(m_tickets[index])}};
    page.name = QStringLiteral("TicketDetail");
    // Reloads whatever the page did, since a reply or a close changes the ticket's card.
    run(container().read(routerProvider)->pushPage(std::move(page), PushTarget::current), [this] { load(); });
}

void TicketListPageModel::createSheetClosed(const QVariant& result)
{
    // The type is tested first because toBool() also converts other types: the number 1 or the
    // string "yes" would count as true.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        load();
}

// ---- CreateTicketDialogModel

CreateTicketDialogModel::CreateTicketDialogModel(QObject* parent)
    : ViewModel(parent)
{ }

CreateTicketDialogModel::CreateTicketDialogModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

// An equal value emits nothing, so a binding that writes the level back stops here. The range is
// not checked.
void CreateTicketDialogModel::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged();
}

void CreateTicketDialogModel::submit(const QString& subject, const QString& description)
{
    // A second press while a request runs is dropped, so it cannot create the ticket twice.
    if (submitting())
        return;
    // Both fields are checked before returning, so both errors can show at once. An empty string
    // means the field passed, and the signal is emitted in that case too, to clear an earlier
    // error.
    m_subjectError = ticketSubjectError(subject).value_or(QString());
    m_descriptionError = ticketDescriptionError(description).value_or(QString());
    emit errorsChanged();
    if (!m_subjectError.isEmpty() || !m_descriptionError.isEmpty())
        return;
    run(m_submitting, submitTicket(shownScreen(container(), lifetime()), m_level, subject, description),
        [this](bool created) {
            // The parameter hides the signal of the same name, hence this-> in the emit.
            if (created)
                emit this->created();
        });
}

QCoro::Task<bool> CreateTicketDialogModel::submitTicket(ScreenHandle screen, qint64 level, QString subject,
                                                        QString description)
{
    // The texts are trimmed just as the checks in submit trim them, so what was measured is what
    // is sent. The lambda is not a coroutine itself: it passes its values into createRequest,
    // whose frame holds its own copies, so the running task does not depend on the captures.
    TicketRequest request
        = [level, message = description.trimmed(), trimmed = subject.trimmed()](QString token) {
              return createRequest(std::move(token), level, message, trimmed);
          };
    const bool created = co_await changeTicket(std::move(screen), std::move(request), "ticket.createFailed",
                                               "ticket.createSuccess");
    co_return created;
}

// ---- TicketDetailPageModel

TicketDetailPageModel::TicketDetailPageModel(QObject* parent)
    : ViewModel(parent)
{ }

TicketDetailPageModel::TicketDetailPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

void TicketDetailPageModel::setTicket(const QVariantMap& ticket)
{
    try {
        // Conversion finishes before m_ticket is touched, so a failure cannot leave a half-filled
        // ticket.
        setTicket(ticketFromVariant(ticket));
    } catch (...) {
        // Handed in by the list, so always well formed; an odd one shows as an empty ticket.
        setTicket(Ticket{});
    }
}

// Everything derived from the ticket, the messages included, is announced by this one signal.
void TicketDetailPageModel::setTicket(const Ticket& ticket)
{
    m_ticket = ticket;
    emit ticketChanged();
}

QString TicketDetailPageModel::statusText() const
{
    return ticketStatusText(m_ticket.status);
}

QString TicketDetailPageModel::priorityText() const
{
    return ticketPriorityText(m_ticket.level);
}

QString TicketDetailPageModel::createdText() const
{
    return formatTicketDateTime(m_ticket.createdAt);
}

QVariantList TicketDetailPageModel::messages() const
{
    QVariantList bubbles;
    // A ticket without a message list gives no bubbles. value_or returns a list of its own, which
    // the loop keeps alive until it ends.
    for (const TicketMessage& m : m_ticket.message.value_or(QList<TicketMessage>{}))
        bubbles.append(QVariantMap{{QStringLiteral("text"), m.message},
                                   {QStringLiteral("author"), ticketAuthorText(m)},
                                   {QStringLiteral("mine"), m.isMe},
                                   {QStringLiteral("timeText"), formatTicketDateTime(m.createdAt)}});
    return bubbles;
}

void TicketDetailPageModel::setReply(const QString& reply)
{
    if (reply == m_reply)
        return;
    m_reply = reply;
    emit replyChanged();
}

// Setting the same text again, such as clearing an empty error, emits nothing.
void TicketDetailPageModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit loadErrorChanged();
}

QCoro::Task<TicketLoad<Ticket>> TicketDetailPageModel::fetchTicket(qint64 id)
{
    TicketLoad<Ticket> load;
    try {
        const std::optional<QString> token = co_await getToken();
        if (!token) {
            load.error = ticketText("ticket.noAccessToken");
            co_return load;
        }
        TicketService service;
        std::optional<Ticket> ticket = co_await service.getTicketDetail(*token, id);
        // Thrown so that the handler below adds the usual prefix. As what() starts with
        // "Exception: ", the error reads as the prefix, then ": Exception: " and the not-exist
        // text.
        if (!ticket)
            throw TicketFlowError(TicketFailure::Cause::other, ticketText("ticket.errorTicketNotExist"));
        load.value = std::move(ticket);
    } catch (...) {
        load.error = ticketText("ticket.loadTicketDetailFailed") + QStringLiteral(": ")
            + TicketFailure::current().text;
    }
    co_return load;
}

// A failed load sets the error and keeps the ticket already shown. The scroll request comes after
// setTicket, so it concerns the new messages and not the old ones.
void TicketDetailPageModel::applyLoad(const TicketLoad<Ticket>& load)
{
    setError(load.error);
    if (!load.value)
        return;
    setTicket(*load.value);
    emit scrollToEndRequested();
}

void TicketDetailPageModel::load()
{
    setError(QString());
    // The id is read from the present ticket, so setTicket must have run before load().
    run(m_loading, fetchTicket(m_ticket.id), [this](TicketLoad<Ticket> load) { applyLoad(load); });
}

void TicketDetailPageModel::sendReply()
{
    const QString text = m_reply.trimmed();
    const ScreenHandle screen = shownScreen(container(), lifetime());
    // Tested before the busy check, so a blank reply gets its notice even while something else is
    // running.
    if (text.isEmpty()) {
        screen.showMessage(ticketText("ticket.replyRequired"), MessageTone::plain,
                           MessageArea::defaultDuration, QStringLiteral("info"));
        return;
    }
    // loading() also covers a running close, so no reply goes out while the ticket is being closed
    // or reloaded.
    if (sending() || loading())
        return;
    // The input is cleared only after success, so a failed reply stays there to be sent again. The
    // reload then fetches the conversation with the new message.
    run(m_sending, replyTicket(screen, m_ticket.id, text), [this](bool sent) {
        if (!sent)
            return;
        setReply(QString());
        load();
    });
}

QCoro::Task<bool> TicketDetailPageModel::replyTicket(ScreenHandle screen, qint64 id, QString reply)
{
    TicketRequest request = [id, reply](QString token) { return replyRequest(std::move(token), reply, id); };
    const bool sent = co_await changeTicket(std::move(screen), std::move(request), "ticket.replyFailed",
                                            "ticket.replySuccess");
    co_return sent;
}

void TicketDetailPageModel::closeConfirmed(const QVariant& result)
{
    // Cancel answers false and a dismissal nothing: both leave the ticket alone.
    if (result.typeId() != QMetaType::Bool || !result.toBool() || m_closing.running())
        return;
    // m_closing has its own Busy, but shares loadingChanged with m_loading, and loading() joins
    // the two; QML therefore sees a close as loading.
    run(m_closing, closeTicket(shownScreen(container(), lifetime()), m_ticket.id), [this](bool closed) {
        // On false the page stays open; if it is still shown, changeTicket has told the user why.
        if (closed)
            emit closeRequested(true);
    });
}

QCoro::Task<bool> TicketDetailPageModel::closeTicket(ScreenHandle screen, qint64 id)
{
    TicketRequest request = [id](QString token) { return closeRequest(std::move(token), id); };
    const bool closed = co_await changeTicket(std::move(screen), std::move(request), "ticket.closeFailed",
                                              "ticket.closeSuccess");
    co_return closed;
}

} // namespace zindle
