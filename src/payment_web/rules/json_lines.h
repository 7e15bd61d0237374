#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace zindle::payment_web {

// Splits what arrives on the helper's socket into JSON objects, one a line. A line longer than the limit is
// dropped whole (up to its newline), and so is one that is not a JSON object; dropped() counts both.
class JsonLines
{
public:
    explicit JsonLines(qsizetype limit);
    void append(const QByteArray& bytes);
    // The next complete object, or none until more bytes arrive.
    [[nodiscard]] std::optional<QJsonObject> next();
    [[nodiscard]] int dropped() const { return m_dropped; }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    bool m_skipping = false;
    int m_dropped = 0;
};

[[nodiscard]] QByteArray toLine(const QJsonObject& message);

} // namespace zindle::payment_web
