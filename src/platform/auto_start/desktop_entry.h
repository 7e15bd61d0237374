#pragma once

#include <QString>
#include <QStringList>

namespace zindle::platform {

// Desktop Entry text rules (freedesktop.org Desktop Entry Specification).

// A value of type string escaped for the file: backslash, newline, tab and carriage return.
QString escapeDesktopString(const QString& value);
QString unescapeDesktopString(const QString& value);

// One argument of an Exec key, always quoted, with "%" doubled so it is never read as a field code, then
// escaped as a string value.
QString quoteExecArgument(const QString& argument);
// The arguments of an Exec value as written in the file (string escapes first, then quoting); field codes
// are kept as they are written, except "%%" which becomes "%".
QStringList splitExecValue(const QString& value);

// The value of key in the [Desktop Entry] group of a file's text, or a null string when missing.
QString desktopEntryValue(const QString& text, const QString& key);

// XDG base folders: the variable when it holds an absolute path, else the default under the home folder.
QString xdgConfigHome();
QString xdgDataHome();

} // namespace zindle::platform
