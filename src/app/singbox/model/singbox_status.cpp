/*
 * Turns the core's status events into SingboxStatus values and gives alerts, statuses and
 * arbitrary JSON a readable text. An event is matched on its status word; a stopped one may also
 * carry an alert, looked up by name, and a message. An event that matches nothing is rendered by
 * jsonPlainText into the text of the error that is thrown.
 */
#include "singbox/model/singbox_status.h"

#include "singbox/model/singbox_model_error.h"

#include <QHashFunctions>
#include <QLocale>
#include <cmath>

namespace zindle {

namespace singbox_alert {

// fromName searches only this list, so a new alert has to be added here as well as in name() to be
// recognised.
const QList<SingboxAlert>& values()
{
    static const QList<SingboxAlert> all{
        SingboxAlert::requestVPNPermission, SingboxAlert::requestNotificationPermission,
        SingboxAlert::emptyConfiguration,   SingboxAlert::startCommandServer,
        SingboxAlert::createService,        SingboxAlert::startService};
    return all;
}

QString name(SingboxAlert alert)
{
    switch (alert) {
    case SingboxAlert::requestVPNPermission:
        return QStringLiteral("requestVPNPermission");
    case SingboxAlert::requestNotificationPermission:
        return QStringLiteral("requestNotificationPermission");
    case SingboxAlert::emptyConfiguration:
        return QStringLiteral("emptyConfiguration");
    case SingboxAlert::startCommandServer:
        return QStringLiteral("startCommandServer");
    case SingboxAlert::createService:
        return QStringLiteral("createService");
    case SingboxAlert::startService:
        return QStringLiteral("startService");
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

QString toText(SingboxAlert alert)
{
    return QStringLiteral("SingboxAlert.") + name(alert);
}

// Both sides are lower-cased, so "startservice" finds startService. An unknown name gives nothing
// rather than an error.
std::optional<SingboxAlert> fromName(const QString& text)
{
    const QString wanted = text.toLower();
    for (SingboxAlert alert : values())
        if (name(alert).toLower() == wanted)
            return alert;
    return std::nullopt;
}

} // namespace singbox_alert

namespace {

using Json = nlohmann::ordered_json;

// The key must be present: null passes, but an absent key does not.
bool isTextOrNull(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && (it->is_string() || it->is_null());
}

// The value must already be known to be text or null, as isTextOrNull establishes;
// get<std::string>() throws the JSON library's own error on other kinds.
std::optional<QString> optionalText(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

QString numberText(const Json& value)
{
    // True for signed and unsigned values alike; reading each by its own type keeps large unsigned
    // numbers from showing as negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                          : QString::number(value.get<qint64>());
    const double d = value.get<double>();
    // Uses the fewest digits that read back as the same double. So 0.5 stays "0.5", 1.0 comes out
    // as "1" and gets its ".0" below, and 1e+20 is left alone because of its exponent.
    QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // A decoded fraction keeps its point, as "1.0".
    if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Recurses into arrays and objects, passing depth + 1 to each element. The outermost value is
// level 1, so in [[7]] the number is at level 3; scalars count toward the limit too.
QString plainText(const Json& value, int depth)
{
    // A core message is shallow; a deep one is unreadable, and following it would exhaust the stack.
    if (depth > jsonPlainTextMaxDepth)
        throw SingboxModelError(
            QStringLiteral("unreadable message: nested deeper than %1 levels").arg(jsonPlainTextMaxDepth));
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::array: {
        QStringList parts;
        for (const auto& element : value)
            parts << plainText(element, depth + 1);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Json::value_t::object: {
        QStringList parts;
        for (const auto& [key, element] : value.items())
            parts << QString::fromStdString(key) + QStringLiteral(": ") + plainText(element, depth + 1);
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return numberText(value);
    // Takes the kinds not listed above, such as binary values, in the library's own text form.
    default:
        return QString::fromStdString(value.dump());
    }
}

} // namespace

QString jsonPlainText(const Json& value)
{
    return plainText(value, 1);
}

SingboxStatus SingboxStatus::fromEvent(const Json& event)
{
    if (event.is_object()) {
        const auto status = event.find("status");
        if (status != event.end() && status->is_string()) {
            const std::string word = status->get<std::string>();
            // Status words are compared exactly, so "stopped" in lower case would end in the error
            // below.
            if (word == "Stopped") {
                // The details are used only when both keys are present and each is text or null.
                // With {"status":"Stopped","alert":"startService"} the message key is absent, so
                // the alert is dropped as well. When both pass, an unknown alert name becomes no
                // alert but the message is kept.
                if (isTextOrNull(event, "alert") && isTextOrNull(event, "message")) {
                    const auto alert = optionalText(event.at("alert"));
                    return stopped(alert ? singbox_alert::fromName(*alert) : std::nullopt,
                                   optionalText(event.at("message")));
                }
                return stopped();
            }
            if (word == "Starting")
                return starting();
            if (word == "Started")
                return started();
            if (word == "Stopping")
                return stopping();
        }
    }
    // For an event nested too deeply, jsonPlainText throws first; the caller still gets a
    // SingboxModelError, only with the nesting text.
    throw SingboxModelError(QStringLiteral("unexpected status [") + jsonPlainText(event) + u']');
}

QString SingboxStatus::toString() const
{
    if (const auto* s = asStopped()) {
        return QStringLiteral("SingboxStatus.stopped(alert: ")
            + (s->alert ? singbox_alert::toText(*s->alert) : QStringLiteral("null"))
            + QStringLiteral(", message: ") + s->message.value_or(QStringLiteral("null")) + u')';
    }
    if (is<SingboxStarting>())
        return QStringLiteral("SingboxStatus.starting()");
    if (is<SingboxStarted>())
        return QStringLiteral("SingboxStatus.started()");
    // Stopping is what remains once the three tests above have failed, so a further state would
    // need its own test before this line.
    return QStringLiteral("SingboxStatus.stopping()");
}

std::size_t SingboxStatus::hash() const
{
    // Starts from the index of the state held, which is all that tells the states without details
    // apart.
    std::size_t seed = ::qHash(int(m_value.index()));
    if (const auto* s = asStopped()) {
        // Whether a message exists is hashed separately, because an absent message and an empty
        // one both supply an empty string as the last value.
        seed = qHashMulti(seed, s->alert ? int(*s->alert) : -1, s->message.has_value(),
                          s->message.value_or(QString()));
    }
    return seed;
}

} // namespace zindle
