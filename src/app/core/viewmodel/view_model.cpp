/*
 * Holds the parts of a view model that don't depend on the bound types: finding the container,
 * ending subscriptions and keeping the errors of failed sources. Bindings report a failure under
 * their source number and clear it on a later value; the text shown is the last one in the list.
 */
#include "core/viewmodel/view_model.h"

#include "core/logger/logger.h"
#include "core/providers/provider_scope.h"

#include <algorithm>

namespace zindle {

ViewModel::ViewModel(QObject* parent)
    : QObject(parent)
    , m_container(ProviderScope::hasContainer() ? &ProviderScope::container() : nullptr)
{ }

ViewModel::ViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(&container)
{ }

ViewModel::~ViewModel()
{
    // Nothing delivered from here on reaches the members, whatever ending a subscription sets off.
    m_lifetime.end();
    m_subscriptions.clear();
}

ProviderContainer& ViewModel::container() const
{
    if (!m_container)
        throw ProviderError("no provider container is mounted");
    return *m_container;
}

QString ViewModel::errorText() const
{
    return m_errors.empty() ? QString() : m_errors.back().second;
}

void ViewModel::logProviderError(const QString& provider, const ErrorInfo& error) const
{
    QString name = QString::fromUtf8(metaObject()->className());
    // Drops the namespace: zindle::HomePageModel becomes HomePageModel. Without a colon, -1 + 1
    // keeps the whole name.
    name = name.mid(name.lastIndexOf(u':') + 1);
    Logger::get(name).warning(QStringLiteral("[%1] failed").arg(provider), error);
}

void ViewModel::setError(int source, const QString& text)
{
    const QString before = errorText();
    // Removing the old entry first keeps one per source and moves this one to the end, which makes
    // it the text shown.
    std::erase_if(m_errors, [source](const auto& e) { return e.first == source; });
    m_errors.emplace_back(source, text);
    if (errorText() != before)
        emit errorTextChanged();
}

void ViewModel::clearError(int source)
{
    if (m_errors.empty())
        return;
    const QString before = errorText();
    // An older failure can surface again: with source 1 at "a" and then source 2 at "b", clearing
    // 2 changes the text from "b" to "a".
    std::erase_if(m_errors, [source](const auto& e) { return e.first == source; });
    if (errorText() != before)
        emit errorTextChanged();
}

} // namespace zindle
