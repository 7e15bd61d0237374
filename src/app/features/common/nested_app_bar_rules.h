#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The leading control and title placement of NestedAppBar, and the leading control of BrandPageHeader.
class NestedAppBarRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "drawer" while the root scaffold has a drawer, else "back" when the page can be popped, else "none".
    Q_INVOKABLE static QString leading(bool scaffoldHasDrawer, bool canPop);
    // BrandPageHeader's leading control: "back" with a back action of its own or a route to pop, else
    // "drawer" while the root scaffold has one (a tab's own page has nowhere to go back to), else "none".
    Q_INVOKABLE static QString pageHeaderLeading(bool ownBack, bool scaffoldHasDrawer, bool canPop);
    // Centred only on "/".
    Q_INVOKABLE static bool titleCentered(const QString& path);
};

} // namespace zindle
