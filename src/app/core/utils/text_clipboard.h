#pragma once

#include "core/providers/provider_container.h"

#include <QString>
#include <memory>
#include <optional>

namespace zindle {

// The system clipboard as plain text.
class TextClipboard
{
public:
    virtual ~TextClipboard() = default;
    // The clipboard's text; nothing when it holds no text.
    [[nodiscard]] virtual std::optional<QString> text() const = 0;
    virtual void setText(const QString& text) = 0;
};

// The application's clipboard (QGuiApplication::clipboard()).
class SystemTextClipboard final : public TextClipboard
{
public:
    [[nodiscard]] std::optional<QString> text() const override;
    void setText(const QString& text) override;
};

extern const Provider<std::shared_ptr<TextClipboard>> textClipboardProvider;

} // namespace zindle
