/*
 * Buffers raw socket bytes and cuts them at newlines, so an object may arrive in pieces or several
 * at once. Callers append, then call next() until it returns nothing; bad lines are passed over on
 * the way.
 */
#include "payment_web/rules/json_lines.h"

#include <QJsonDocument>

namespace zindle::payment_web {

JsonLines::JsonLines(qsizetype limit)
    : m_limit(limit)
{ }

void JsonLines::append(const QByteArray& bytes)
{
    m_buffer += bytes;
}

std::optional<QJsonObject> JsonLines::next()
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            if (m_buffer.size() > m_limit) {
                // Keep no more of an over-long line than the limit: the rest up to its end is dropped as it
                // arrives.
                if (!m_skipping)
                    ++m_dropped;
                m_skipping = true;
                m_buffer.clear();
            }
            return std::nullopt;
        }
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // This is the tail of a line already dropped and counted. With a limit of 10, 12 bytes
        // without a newline are cleared, and a later "xy\n" is discarded here without a second
        // count.
        if (std::exchange(m_skipping, false))
            continue;
        if (line.size() > m_limit) {
            ++m_dropped;
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            ++m_dropped;
            continue;
        }
        return document.object();
    }
}

QByteArray toLine(const QJsonObject& message)
{
    // Compact JSON escapes newlines inside strings, so the appended one is the only one in the
    // line.
    return QJsonDocument(message).toJson(QJsonDocument::Compact).append('\n');
}

} // namespace zindle::payment_web
