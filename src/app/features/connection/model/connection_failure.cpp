/*
 * Gives each connection failure its localized title and message, and a text form for logs.
 * ConnectionFailure holds one member and forwards to it by visiting the variant. Error texts of
 * the core take a longer way: fromCoreText wraps them in a CoreStepError, which travels as an
 * exception inside the unexpected member and supplies the step's title and the core's reason when
 * it is presented.
 */
#include "features/connection/model/connection_failure.h"

#include "core/localization/text_lookup.h"

namespace zindle {

namespace {

QString orNull(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

// Which explanation of the missing rights fits this platform.
QString _missingPrivilegeMessage()
{
#ifdef Q_OS_MACOS
    return textByKey(QStringLiteral("failure.singbox.missingPrivilegeMsgMacos"));
#else
    return textByKey(QStringLiteral("failure.singbox.missingPrivilegeMsgLinux"));
#endif
}

} // namespace

// toStdString() encodes the text as UTF-8, which present() relies on when it decodes what().
CoreStepError::CoreStepError(CoreStep step, const QString& text)
    : std::runtime_error(text.toStdString())
    , m_step(step)
{ }

PresentedError CoreStepError::present() const
{
    // The switch must cover every CoreStep, since title has no fallback: a new step needs its own
    // case here.
    const char* title = nullptr;
    switch (m_step) {
    case CoreStep::create:
        title = "failure.singbox.create";
        break;
    case CoreStep::start:
        title = "failure.singbox.start";
        break;
    case CoreStep::stop:
        title = "failure.singbox.unexpected";
        break;
    }
    const QString reason = QString::fromUtf8(what());
    // An empty core text becomes an absent message, so the title stands alone.
    return {textByKey(QString::fromLatin1(title)),
            reason.isEmpty() ? std::nullopt : std::optional<QString>(reason)};
}

UnexpectedConnectionFailure UnexpectedConnectionFailure::fromCoreText(const QString& text, CoreStep step)
{
    // Stored as an exception pointer, the core's text fits the same ErrorInfo that raised errors
    // use; the second field stays empty.
    return UnexpectedConnectionFailure(
        ErrorInfo{std::make_exception_ptr(CoreStepError(step, text)), std::nullopt});
}

PresentedError UnexpectedConnectionFailure::present() const
{
    return {textByKey(QStringLiteral("failure.connectivity.unexpected")), std::nullopt};
}

PresentedError MissingVpnPermission::present() const
{
    return {textByKey(QStringLiteral("failure.connectivity.missingVpnPermission")), message};
}

PresentedError MissingNotificationPermission::present() const
{
    return {textByKey(QStringLiteral("failure.connectivity.missingNotificationPermission")), message};
}

PresentedError MissingPrivilege::present() const
{
    // Unlike its siblings this failure stores no message: the explanation is chosen by platform at
    // compile time.
    return {textByKey(QStringLiteral("failure.singbox.missingPrivilege")), _missingPrivilegeMessage()};
}

PresentedError InvalidConfigOption::present() const
{
    return {textByKey(QStringLiteral("failure.singbox.invalidConfigOptions")), message};
}

PresentedError InvalidConfig::present() const
{
    return {textByKey(QStringLiteral("failure.singbox.invalidConfig")), message};
}

PresentedError ConnectionFailure::present() const
{
    // The generic lambda compiles only if each variant member has present(), so a new member must
    // provide one.
    return std::visit([](const auto& m) { return m.present(); }, m_member);
}

const std::optional<ErrorInfo>& ConnectionFailure::unexpectedError() const
{
    // Static because a reference is returned: the empty value has to outlive the call. A
    // MissingPrivilege, for instance, gives this one.
    static const std::optional<ErrorInfo> none;
    if (const auto* u = as<UnexpectedConnectionFailure>())
        return u->unexpectedError();
    return none;
}

QString ConnectionFailure::toString() const
{
    // One overload per variant member; a new member without one does not compile. An
    // InvalidConfigOption without a message gives "ConnectionFailure.invalidConfigOption(message:
    // null)".
    struct Visitor
    {
        QString operator()(const UnexpectedConnectionFailure& f) const { return f.toString(); }
        QString operator()(const MissingVpnPermission& f) const
        {
            return QStringLiteral("ConnectionFailure.missingVpnPermission(message: %1)")
                .arg(orNull(f.message));
        }
        QString operator()(const MissingNotificationPermission& f) const
        {
            return QStringLiteral("ConnectionFailure.missingNotificationPermission(message: %1)")
                .arg(orNull(f.message));
        }
        QString operator()(const MissingPrivilege&) const
        {
            return QStringLiteral("ConnectionFailure.missingPrivilege()");
        }
        QString operator()(const InvalidConfigOption& f) const
        {
            return QStringLiteral("ConnectionFailure.invalidConfigOption(message: %1)")
                .arg(orNull(f.message));
        }
        QString operator()(const InvalidConfig& f) const
        {
            return QStringLiteral("ConnectionFailure.invalidConfig(message: %1)").arg(orNull(f.message));
        }
    };
    return std::visit(Visitor{}, m_member);
}

} // namespace zindle
