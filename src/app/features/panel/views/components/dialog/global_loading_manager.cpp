/*
 * Creates the loading overlay from a QML component on demand, puts it in the content item of the
 * caller's window and takes it away again, tracing the steps. The static calls forward to one
 * instance, whose entry pointer, showing flag and message are the shared state. The first show
 * creates the item; later ones change only the message, until a hide or forced cleanup resets
 * entry and flag. A failed creation ends as trace lines with both reset.
 */
#include "features/panel/views/components/dialog/global_loading_manager.h"

#include "core/async/stream_error.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <stdexcept>

namespace zindle {

namespace {

std::function<void(const QString&)>& traceSink()
{
    // A function-local static is built on first use, so a trace during static initialisation still
    // finds a sink.
    static std::function<void(const QString&)> sink
        = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
    return sink;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

const QUrl overlaySource{
    QStringLiteral("qrc:/Zindle/features/panel/views/components/dialog/GlobalLoadingOverlay.qml")};

// Above the window's popup layer, so that no dialog or sheet stays usable.
constexpr qreal overlayZ = 2000000;

} // namespace

GlobalLoadingManager& GlobalLoadingManager::instance()
{
    static auto* manager = new GlobalLoadingManager;
    return *manager;
}

GlobalLoadingManager* GlobalLoadingManager::create(QQmlEngine*, QJSEngine*)
{
    // Without explicit C++ ownership the engine would delete the singleton with itself, leaving
    // instance() with a dangling reference.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void GlobalLoadingManager::show(QQuickItem* context, std::optional<QString> message)
{
    instance().doShow(context, std::move(message));
}

void GlobalLoadingManager::hide()
{
    instance().doHide();
}

void GlobalLoadingManager::forceCleanup()
{
    instance().doForceCleanup();
}

void GlobalLoadingManager::setTraceSink(std::function<void(const QString&)> sink)
{
    traceSink() = std::move(sink);
}

QQuickItem* GlobalLoadingManager::entry() const
{
    return m_entry;
}

void GlobalLoadingManager::showFrom(QQuickItem* context, const QVariant& message)
{
    show(context, message.isNull() || !message.isValid() ? std::nullopt : std::optional(message.toString()));
}

void GlobalLoadingManager::trace(const QString& line)
{
    if (traceSink())
        traceSink()(line);
}

QString GlobalLoadingManager::textOf(const std::optional<QString>& message)
{
    return message.value_or(QStringLiteral("null"));
}

void GlobalLoadingManager::setShowing(bool showing)
{
    if (m_isShowing == showing)
        return;
    m_isShowing = showing;
    emit showingChanged();
}

void GlobalLoadingManager::doShow(QQuickItem* context, std::optional<QString> message)
{
    trace(QStringLiteral("🔧 GlobalLoadingManager._show被调用，message: ") + textOf(message));
    trace(QStringLiteral("🔧 context.mounted: ") + boolText(context && context->window()));
    trace(QStringLiteral("🔧 当前_isShowing: ") + boolText(m_isShowing));

    // While shown, context is not used: the overlay stays in the window of the first show, even
    // when the call comes from another one.
    if (m_isShowing) {
        try {
            m_message = std::move(message);
            emit messageChanged(); // the entry redraws from the message
            trace(QStringLiteral("🔄 更新全局Loading文案为: ") + m_message.value_or(QStringLiteral("(无)")));
        } catch (...) {
            trace(QStringLiteral("⚠️ 更新全局Loading文案失败: ") + ErrorInfo::current().text());
        }
        return;
    }

    try {
        // Set before the component is created, so the overlay can read the new text from the start
        // instead of the last show's, which hiding leaves in place.
        m_message = std::move(message);
        emit messageChanged();
        trace(QStringLiteral("🔧 保存消息: ") + textOf(m_message));
        trace(QStringLiteral("🔧 尝试获取Overlay..."));
        QQuickWindow* window = context ? context->window() : nullptr;
        QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
        if (!window || !engine)
            throw std::runtime_error("No Overlay widget found in the given context");
        QQuickItem* overlay = window->contentItem();
        trace(QStringLiteral("🔧 Overlay获取成功: ")
              + QString::fromLatin1(overlay->metaObject()->className()));
        trace(QStringLiteral("🔧 创建OverlayEntry..."));
        QQmlComponent component(engine, overlaySource);
        QObject* created = component.create(engine->rootContext());
        auto* item = qobject_cast<QQuickItem*>(created);
        // A load error gives null and a root that is not a QQuickItem fails the cast; delete
        // covers both, as nothing owns the object yet.
        if (!item) {
            delete created;
            throw std::runtime_error(component.errorString().toStdString());
        }
        trace(QStringLiteral("🔧 OverlayEntry创建成功"));
        trace(QStringLiteral("🔧 插入OverlayEntry到Overlay..."));
        // Keeps the garbage collector off the item; setParentItem then puts it in the scene, while
        // setParent ties its lifetime to the window's content item.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        item->setParentItem(overlay);
        item->setParent(overlay);
        item->setZ(overlayZ);
        m_entry = item;
        trace(QStringLiteral("🔧 OverlayEntry插入成功"));
        // Comes after m_entry is set, so a showingChanged handler already finds entry() filled.
        setShowing(true);
        trace(QStringLiteral("✅ 全局Loading显示成功，消息: ") + textOf(m_message));
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current();
        trace(QStringLiteral("❌ 显示全局Loading失败: ") + error.text());
        trace(QStringLiteral("❌ 错误堆栈: ") + error.stackTrace.value_or(QStringLiteral("null")));
        m_entry = nullptr;
        setShowing(false);
    }
}

void GlobalLoadingManager::doHide()
{
    if (!m_isShowing || !m_entry) {
        trace(QStringLiteral("⚠️ Loading未在显示中或OverlayEntry为空"));
        return;
    }
    try {
        QQuickItem* item = m_entry;
        // Detaching takes the item off screen at once; deleteLater leaves its destruction to the
        // event loop, so a hide called from the overlay's own handler does not destroy it
        // mid-call.
        item->setParentItem(nullptr);
        item->deleteLater();
        m_entry = nullptr;
        setShowing(false);
        trace(QStringLiteral("✅ 全局Loading隐藏成功"));
    } catch (...) {
        trace(QStringLiteral("❌ 隐藏全局Loading失败: ") + ErrorInfo::current().text());
        m_entry = nullptr;
        setShowing(false);
    }
}

void GlobalLoadingManager::doForceCleanup()
{
    try {
        // Unlike doHide there is no early return: m_entry is a QPointer and turns null when the
        // item dies with its window, and the flag must still be reset then for the next show to
        // create an overlay.
        if (QQuickItem* item = m_entry) {
            item->setParentItem(nullptr);
            item->deleteLater();
        }
        m_entry = nullptr;
        setShowing(false);
        trace(QStringLiteral("✅ 强制清理全局Loading完成"));
    } catch (...) {
        trace(QStringLiteral("❌ 强制清理全局Loading失败: ") + ErrorInfo::current().text());
        m_entry = nullptr;
        setShowing(false);
    }
}

} // namespace zindle
