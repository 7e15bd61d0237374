/*
 * Presents the shared MessageArea's current message as properties for QML. Both constructors call
 * attach(), which reads the area from the container and forwards its change signal. The getters
 * keep no copy and look at the area afresh on each call.
 */
#include "core/notification/message_area_model.h"

#include "core/notification/message_area.h"

namespace zindle {

MessageAreaModel::MessageAreaModel(QObject* parent)
    : ViewModel(parent)
{
    attach();
}

MessageAreaModel::MessageAreaModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    attach();
}

MessageAreaModel::~MessageAreaModel() = default;

void MessageAreaModel::attach()
{
    // m_area stays null here, so showing() is false and the other getters give empty values.
    if (!hasContainer())
        return;
    m_area = container().read(messageAreaProvider);
    // Ends with this model: a gone host is never reached.
    connect(m_area.get(), &MessageArea::currentChanged, this, &MessageAreaModel::currentChanged);
}

bool MessageAreaModel::showing() const
{
    return m_area && m_area->current();
}

QString MessageAreaModel::text() const
{
    return showing() ? m_area->current()->text : QString();
}

bool MessageAreaModel::hasBackground() const
{
    return showing() && m_area->current()->background.isValid();
}

QColor MessageAreaModel::background() const
{
    // hasBackground() includes showing(), so the optional holds a message when it is dereferenced.
    return hasBackground() ? m_area->current()->background : QColor();
}

QString MessageAreaModel::icon() const
{
    return showing() ? m_area->current()->icon : QString();
}

bool MessageAreaModel::spinner() const
{
    return showing() && m_area->current()->spinner;
}

} // namespace zindle
