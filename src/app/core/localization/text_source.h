#pragma once

#include "core/viewmodel/view_model.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace zindle {

class Translations;

// The current text tree for QML; screens use it through the Texts singleton, whose t() re-reads when the
// locale changes. An unknown key or a missing parameter is reported as a QML warning. English without a
// container (or while the locale cannot be read).
class TextSource : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The stored name of the current locale ("en", "zhCn", "zhTw"); changes with every new text tree.
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)

public:
    explicit TextSource(QObject* parent = nullptr);

    [[nodiscard]] QString locale() const;

    // The text at key, parameters filled from params. The locale argument is only there so that a binding
    // that calls this depends on it. An unknown key gives the key itself.
    Q_INVOKABLE QString text(const QString& locale, const QString& key, const QVariantMap& params = {}) const;
    // A rich text as styled text (for Text.StyledText): each link's target is its builder's name ("tos").
    Q_INVOKABLE QString richText(const QString& locale, const QString& key) const;
    Q_INVOKABLE bool has(const QString& key) const;

signals:
    void localeChanged();

private:
    void warn(const QString& message) const;

    std::shared_ptr<const Translations> m_tree;
};

} // namespace zindle
