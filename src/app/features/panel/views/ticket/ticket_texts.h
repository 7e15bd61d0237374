#pragma once

#include "features/panel/model/panel_exception.h"
#include "features/panel/model/ticket.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zindle {

// Labels, formats, checks and failure texts shared by the support screens. Texts come from the current
// locale's tree.

// 0 "Open", 1 "Closed", any other "Unknown".
[[nodiscard]] QString ticketStatusText(qint64 status);
// 0 "Low", 1 "Medium", 2 "High", any other "Unknown".
[[nodiscard]] QString ticketLevelText(qint64 level);
// "Priority: " and the level's text.
[[nodiscard]] QString ticketPriorityText(qint64 level);
// Unix seconds as local "yyyy-MM-dd HH:mm".
[[nodiscard]] QString formatTicketDateTime(qint64 seconds);
// How long before now the time was, in whole days, hours or minutes ("2 days ago"); "Just now" under a
// minute and for a time after now.
[[nodiscard]] QString formatTicketTime(qint64 seconds, const QDateTime& now);
// "You" for the user's own message, "Support" for user 1, else "User".
[[nodiscard]] QString ticketAuthorText(const TicketMessage& message);

// The new-ticket form's checks on the trimmed input, counted in UTF-16 code units; none when it passes.
[[nodiscard]] std::optional<QString> ticketSubjectError(const QString& subject);
[[nodiscard]] std::optional<QString> ticketDescriptionError(const QString& description);

// A failure of a ticket flow, as the screens map it to a text.
struct TicketFailure
{
    enum class Cause {
        panel, // a PanelException of the given kind
        noToken, // no stored token: shows its own text
        notDone, // the panel answered, but the service did not count it as success: shows its own text
        other,
    };
    QString text; // the failure's full text form
    Cause cause = Cause::other;
    std::optional<PanelException::Kind> kind;
    QString shown; // what noToken and notDone show

    // The failure in flight (inside a catch block).
    [[nodiscard]] static TicketFailure current();
};

// Raised by the flows for a missing token and a request the service did not count as done; its text is
// "Exception: " and what it shows.
class TicketFlowError : public std::runtime_error
{
public:
    TicketFlowError(TicketFailure::Cause cause, const QString& shown);
    [[nodiscard]] TicketFailure::Cause cause() const { return m_cause; }
    [[nodiscard]] const QString& shown() const { return m_shown; }

private:
    TicketFailure::Cause m_cause;
    QString m_shown;
};

// One row of the failure table: the text key it shows when the failure's text holds any of the fragments
// (tested in the lower-cased text when lowerCase).
struct TicketErrorRow
{
    QStringList fragments;
    bool lowerCase = false;
    QString key;
};

// The panel's refusal rows, in order; the last is the catch-all for system errors.
[[nodiscard]] const std::vector<TicketErrorRow>& ticketErrorRows();

// The text to show for a failure: the first refusal row that hits; else the flow's own text for a missing
// token or an undone request; else "Connection Timeout" or "Connection Error" for a panel time-out or
// network failure (by kind); else the system-error row; else the text unchanged.
[[nodiscard]] QString mapTicketError(const TicketFailure& failure);

} // namespace zindle
