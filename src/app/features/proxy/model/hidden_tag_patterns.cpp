/*
 * Supplies the patterns that mark information-only tags, and the JavaScript white-space rules that
 * go with them. The pattern sources are written in JavaScript form, and ecmaScriptToPcre rewrites
 * the parts that PCRE2 reads differently before they are compiled. The white-space class used in
 * patterns and the character test used for trimming list the same characters, so a change to one
 * has to be made in the other.
 */
#include "features/proxy/model/hidden_tag_patterns.h"

namespace zindle {

namespace {

const QString whiteSpaceClass = QStringLiteral(
    "[\\t\\n\\x0B\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    "\\x{FEFF}]");
const QString anyButLineBreak = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

} // namespace

QString ecmaScriptToPcre(const QString& pattern)
{
    // Only the escapes and metacharacters our patterns use; inside a class "\s" and "." keep their plain
    // meaning, which the patterns never rely on.
    QString out;
    // Inside a class, metacharacters such as "$" are literal and must be copied unchanged.
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is consumed as a pair, so an escaped "$" or "[" never reaches the branches
        // below. A lone backslash at the end falls through and is copied as it is.
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            if (next == u's' && !inClass)
                out += whiteSpaceClass;
            else if (next == u'§')
                out += next; // an identity escape in JavaScript
            else
                out += c, out += next;
        } else if (c == u'[' && !inClass) {
            inClass = true;
            out += c;
        } else if (c == u']' && inClass) {
            inClass = false;
            out += c;
        } else if (c == u'$' && !inClass) {
            // In PCRE2 a plain "$" also matches before a final line break; "\z" does not. So
            // "\d+$" becomes "\d+\z", and "12" followed by a newline no longer matches.
            out += QStringLiteral("\\z");
        } else if (c == u'.' && !inClass) {
            out += anyButLineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

const QList<QRegularExpression>& hiddenTagPatterns()
{
    // Built by the first call and then shared, so callers may keep the reference.
    static const QList<QRegularExpression> patterns = [] {
        const QStringList sources{
            QStringLiteral("^剩余流量[:：].*$"),
            QStringLiteral("^套餐到期[:：].*$"),
            QStringLiteral("^已用流量[:：].*$"),
            QStringLiteral("^总流量[:：].*$"),
            QStringLiteral("^余额[:：].*$"),
            QStringLiteral("^过期时间[:：].*$"),
            QStringLiteral("^到期时间[:：].*$"),
            QStringLiteral("^距离下次重置剩余[:：].*$"),
            QStringLiteral(".*\\d+\\s*(GB|MB|TB|gb|mb|tb)$"),
            QStringLiteral(".*\\d{4}-\\d{2}-\\d{2}$"),
            QStringLiteral(".*\\d{4}/\\d{2}/\\d{2}$"),
            QStringLiteral(".*\\d+\\s*天$"),
        };
        QList<QRegularExpression> compiled;
        for (const QString& source : sources) {
            QRegularExpression re(ecmaScriptToPcre(source), QRegularExpression::DontCaptureOption);
            re.optimize();
            compiled.push_back(std::move(re));
        }
        return compiled;
    }();
    return patterns;
}

bool isEcmaScriptWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    switch (u) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString trimEcmaScriptWhiteSpace(const QString& text)
{
    // The second loop stops at begin, so a text of white space alone gives an empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isEcmaScriptWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isEcmaScriptWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace zindle
