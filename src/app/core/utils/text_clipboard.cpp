/*
 * Reads and writes the text of Qt's application clipboard for users of the provider defined at the
 * end. Both directions fetch the clipboard through one helper, so both throw when there is none.
 */
#include "core/utils/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <stdexcept>

namespace zindle {

namespace {
QClipboard* clipboard()
{
    // The cast yields null without an application object or with a bare QCoreApplication, so the
    // clipboard is asked for only when a GUI application exists.
    QClipboard* c = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!c)
        throw std::runtime_error("no clipboard available");
    return c;
}
} // namespace

std::optional<QString> SystemTextClipboard::text() const
{
    const QMimeData* data = clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void SystemTextClipboard::setText(const QString& text)
{
    clipboard()->setText(text);
}

const Provider<std::shared_ptr<TextClipboard>> textClipboardProvider{
    "textClipboardProvider",
    [](Ref&) -> std::shared_ptr<TextClipboard> { return std::make_shared<SystemTextClipboard>(); }};

} // namespace zindle
