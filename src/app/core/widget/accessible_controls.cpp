#include "core/widget/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace zindle {
namespace {

// Qt Quick's private type behind the `Accessible` attached properties; its signals are public meta methods.
constexpr const char* kAttachedClass = "QQuickAccessibleAttached";

QObject* accessibleAttached(QObject* item)
{
    for (QObject* child : item->children())
        if (child->inherits(kAttachedClass))
            return child;
    return nullptr;
}

// What a pointer click does: a checkable button changes its state first (an auto-exclusive one that is
// already checked stays so), then reports toggled() and clicked().
void clickButton(QQuickItem* button)
{
    if (!button || !button->isEnabled() || !button->isVisible())
        return;
    if (button->property("checkable").toBool()) {
        const bool checked = button->property("checked").toBool();
        if (!(checked && button->property("autoExclusive").toBool())) {
            button->setProperty("checked", !checked);
            QMetaObject::invokeMethod(button, "toggled");
        }
    }
    QMetaObject::invokeMethod(button, "clicked");
}

// The list an entry belongs to: its nearest scrolling ancestor, or else its parent.
QQuickItem* listOf(QQuickItem* entry)
{
    for (QQuickItem* p = entry->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            return p;
    return entry->parentItem();
}

// The arrow keys move between the entries of one list (the rail, the drawer, the node tiles): to the next
// or previous entry in the focus chain, when it belongs to the same list.
bool moveInList(QQuickItem* entry, bool forward)
{
    QQuickItem* list = listOf(entry);
    QQuickItem* next = entry->nextItemInFocusChain(forward);
    if (!next || next == entry || !next->inherits("QQuickItemDelegate") || listOf(next) != list)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Runs a click on one button when assistive technology asks for Press or Toggle. A child of the button's
// `Accessible` attached object, so it lives as long as the connection does.
class ButtonActions : public QObject
{
    Q_OBJECT
public:
    ButtonActions(QObject* button, QObject* attached)
        : QObject(attached)
        , m_button(button)
    { }

public slots:
    void click() { clickButton(qobject_cast<QQuickItem*>(m_button.data())); }

private:
    QPointer<QObject> m_button;
};

void connectActions(QObject* button)
{
    QObject* attached = accessibleAttached(button);
    if (!attached || attached->findChild<ButtonActions*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* actions = new ButtonActions(button, attached);
    const QMetaObject* mo = attached->metaObject();
    const QMetaMethod click = actions->metaObject()->method(actions->metaObject()->indexOfSlot("click()"));
    const int press = mo->indexOfSignal("pressAction()");
    if (press >= 0)
        QObject::connect(attached, mo->method(press), actions, click);
    // Only checkable buttons offer Toggle; a connected handler is what makes Qt list the action.
    const int toggle = mo->indexOfSignal("toggleAction()");
    if (toggle >= 0 && button->property("checkable").toBool())
        QObject::connect(attached, mo->method(toggle), actions, click);
}

// Qt Quick creates a control's `Accessible` attached object (a child of the control) when the control is
// created with accessibility on, or when accessibility comes on later. Its creation is the moment to connect.
// Keys reach the focused button here before the button itself.
class ButtonWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->inherits("QQuickAbstractButton"))
            return keyPress(static_cast<QQuickItem*>(watched), static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::ChildAdded && watched->inherits("QQuickAbstractButton")) {
            // The child is still being constructed: connect once the current work is done.
            m_pending.emplace_back(watched);
            if (m_pending.size() == 1)
                QTimer::singleShot(0, this, &ButtonWatcher::connectPending);
        }
        return false;
    }

private:
    // Enter activates the focused button as Space does; the arrows move along a list of entries.
    static bool keyPress(QQuickItem* button, QKeyEvent* key)
    {
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->isAutoRepeat() || !button->hasActiveFocus())
                return false;
            clickButton(button);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Right:
            return button->inherits("QQuickItemDelegate") && moveInList(button, true);
        case Qt::Key_Up:
        case Qt::Key_Left:
            return button->inherits("QQuickItemDelegate") && moveInList(button, false);
        default:
            return false;
        }
    }

    void connectPending()
    {
        for (const QPointer<QObject>& button : std::exchange(m_pending, {}))
            if (button)
                connectActions(button);
    }

    std::vector<QPointer<QObject>> m_pending;
};

// The accessible face of a hidden secret: everything Qt Quick's own item gives, but the text.
class SecretFieldAccessible
    : public QAccessibleObject
    , public QAccessibleTextInterface
    , public QAccessibleActionInterface
{
public:
    explicit SecretFieldAccessible(QQuickItem* item)
        : QAccessibleObject(item)
    { }

    [[nodiscard]] QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    [[nodiscard]] QWindow* window() const override { return item()->window(); }
    [[nodiscard]] QAccessibleInterface* parent() const override
    {
        for (QQuickItem* p = item()->parentItem(); p; p = p->parentItem())
            if (accessibleAttached(p))
                return QAccessible::queryAccessibleInterface(p);
        return QAccessible::queryAccessibleInterface(item()->window());
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::EditableText; }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.editable = !item()->property("readOnly").toBool();
        s.focused = item()->hasActiveFocus();
        s.passwordEdit = hidden();
        s.invisible = !item()->isVisible();
        s.disabled = !item()->isEnabled();
        return s;
    }

    [[nodiscard]] QRect rect() const override
    {
        QQuickWindow* w = item()->window();
        if (!w)
            return {};
        const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
        return QRect(w->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        QObject* attached = accessibleAttached(item());
        switch (t) {
        case QAccessible::Name: {
            // Qt Quick clears the name of a password field when accessibility comes on after the field was
            // made (as when a screen reader starts later): the field's own secretName stands in.
            const QString name = attached ? attached->property("name").toString() : QString();
            return name.isEmpty() ? item()->property("secretName").toString() : name;
        }
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        case QAccessible::Value:
            return shown();
        default:
            return {};
        }
    }

    // QAccessibleTextInterface: the shown text (bullets while hidden), read-only from here.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    [[nodiscard]] int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { item()->setProperty("cursorPosition", position); }
    [[nodiscard]] QString text(int start, int end) const override
    {
        const QString all = shown();
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    [[nodiscard]] int characterCount() const override { return int(shown().size()); }
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    [[nodiscard]] QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

    // QAccessibleActionInterface: focus only, as for any text field.
    [[nodiscard]] QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override
    {
        if (name != setFocusAction())
            return;
        if (QQuickWindow* w = item()->window())
            w->requestActivate();
        item()->forceActiveFocus(Qt::OtherFocusReason);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    [[nodiscard]] bool hidden() const { return item()->property("echoMode").toInt() != 0; }
    [[nodiscard]] QString shown() const
    {
        const QString text = item()->property("text").toString();
        return hidden() ? QString(text.size(), QChar(0x2022)) : text;
    }
};

// A text field that hides its text gets the face above. The field's first meta class name is the one asked
// for first; the rest of its class chain is left to Qt. A field that can hide its text says so by declaring
// `secretName` (its accessible name), or by `echoMode` when it is first asked for.
QAccessibleInterface* secretFieldFactory(const QString& className, QObject* object)
{
    if (!object || className != QLatin1String(object->metaObject()->className())
        || !object->inherits("QQuickTextInput"))
        return nullptr;
    // Asked for while the field is still being made, its echoMode and secretName may not be set yet; the
    // declared property is there from the start.
    if (object->property("echoMode").toInt() == 0 && object->metaObject()->indexOfProperty("secretName") < 0)
        return nullptr;
    return new SecretFieldAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void installAccessibleControls()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new ButtonWatcher(QCoreApplication::instance()));
    QAccessible::installFactory(secretFieldFactory);
}

} // namespace zindle

#include "accessible_controls.moc"
