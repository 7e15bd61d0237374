#pragma once

#include <QChar>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace zindle {

// The outbound tags that subscriptions use only to carry provider information (remaining traffic, expiry,
// sizes and dates). Written as JavaScript-style patterns and translated once, so that PCRE2 keeps their
// meaning: "\s" is JavaScript's white space, "\d" stays ASCII, "$" is the very end and "." stops at line
// breaks. Case-sensitive. Compiled on first use.
const QList<QRegularExpression>& hiddenTagPatterns();

// A JavaScript pattern (without Unicode mode, single-line) in PCRE2 form.
QString ecmaScriptToPcre(const QString& pattern);

// JavaScript's white space and line terminators (what "\s" and String.trim use).
bool isEcmaScriptWhiteSpace(QChar c);
// The text without JavaScript white space at both ends.
QString trimEcmaScriptWhiteSpace(const QString& text);

} // namespace zindle
