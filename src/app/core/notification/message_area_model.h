#pragma once

#include "core/viewmodel/view_model.h"

#include <QColor>
#include <memory>

namespace zindle {

class MessageArea;

// What a host of the message area shows: the app's current snack bar, if any. Without a container nothing
// is ever shown.
class MessageAreaModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    // False: the bar takes the theme's colour.
    Q_PROPERTY(bool hasBackground READ hasBackground NOTIFY currentChanged)
    Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
    // The leading icon's name; empty: none.
    Q_PROPERTY(QString icon READ icon NOTIFY currentChanged)
    // A small spinner leads the text (work still running).
    Q_PROPERTY(bool spinner READ spinner NOTIFY currentChanged)
public:
    explicit MessageAreaModel(QObject* parent = nullptr);
    explicit MessageAreaModel(ProviderContainer& container, QObject* parent = nullptr);
    ~MessageAreaModel() override;

    [[nodiscard]] bool showing() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool hasBackground() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] QString icon() const;
    [[nodiscard]] bool spinner() const;

signals:
    void currentChanged();

private:
    void attach();

    std::shared_ptr<MessageArea> m_area;
};

} // namespace zindle
