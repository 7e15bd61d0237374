/*
 * Converts between plain strings and the text of desktop entry files, and finds the XDG base
 * folders. Writing an Exec argument applies two layers, quoting first and string escaping second;
 * reading undoes them in the opposite order, so a change to one side needs its counterpart on the
 * other. Key lookup returns the value still escaped, as splitExecValue expects it.
 */
#include "platform/auto_start/desktop_entry.h"

#include <QDir>

namespace zindle::platform {

QString escapeDesktopString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// An unknown escape such as \; keeps its backslash, and so does a lone backslash at the end, so
// nothing from the file is lost.
QString unescapeDesktopString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else {
            out += c;
            out += next;
        }
    }
    return out;
}

// The two layers multiply backslashes: /opt/a$b becomes "/opt/a\$b" after quoting and "/opt/a\\$b"
// in the file, and one literal backslash ends up as four.
QString quoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeDesktopString(quoted);
}

QStringList splitExecValue(const QString& value)
{
    const QString text = unescapeDesktopString(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Inside quotes a backslash makes the next character literal, so \" does not end the
            // quoted part.
            if (c == u'\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else if (c == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
                current += u'%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        // Set by an opening quote too, so "" yields an empty argument while a run of spaces yields
        // none.
        inArgument = true;
        if (c == u'"')
            inQuotes = true;
        else if (c == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
            current += u'%';
            ++i;
        } else
            current += c;
    }
    // The last argument has no space after it; an unclosed quote also ends here, with its spaces
    // kept.
    if (inArgument)
        arguments << current;
    return arguments;
}

QString desktopEntryValue(const QString& text, const QString& key)
{
    bool inGroup = false;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Any other header ends the group, so the same key in a later group is not picked up.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first equals sign, so Exec=app --a=b gives app --a=b; the first line with
        // the key wins.
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

namespace {
QString xdgHome(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + fallback;
}
} // namespace

QString xdgConfigHome()
{
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}
QString xdgDataHome()
{
    return xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

} // namespace zindle::platform
