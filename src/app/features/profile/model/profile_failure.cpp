/*
 * Turns each profile failure into a localized error for the user and into log text, and hashes
 * failures in line with their equality. ProfileFailure holds one member in a variant:
 * memberFailure exposes it as the base type, while toString and qHash look at which member it is.
 */
#include "features/profile/model/profile_failure.h"

#include "core/localization/text_lookup.h"

#include <QHashFunctions>

namespace zindle {

PresentedError ProfileUnexpectedFailure::present() const
{
    return {textByKey(QStringLiteral("failure.profiles.unexpected")), std::nullopt};
}

PresentedError ProfileNotFoundFailure::present() const
{
    return {textByKey(QStringLiteral("failure.profiles.notFound")), std::nullopt};
}

PresentedError ProfileInvalidUrlFailure::present() const
{
    return {textByKey(QStringLiteral("failure.profiles.invalidUrl")), std::nullopt};
}

PresentedError ProfileInvalidConfigFailure::present() const
{
    return {textByKey(QStringLiteral("failure.profiles.invalidConfig")), message};
}

const Failure& ProfileFailure::memberFailure() const
{
    // Each member derives from Failure, so one lambda serves them all. The reference points into
    // this object and must not outlive it.
    return std::visit([](const auto& m) -> const Failure& { return m; }, m_member);
}

QString ProfileFailure::toString() const
{
    // There is one overload for each variant member; a new member without one does not compile.
    struct Visitor
    {
        QString operator()(const ProfileUnexpectedFailure& f) const { return f.toString(); }
        QString operator()(const ProfileNotFoundFailure&) const
        {
            return QStringLiteral("ProfileFailure.notFound()");
        }
        QString operator()(const ProfileInvalidUrlFailure&) const
        {
            return QStringLiteral("ProfileFailure.invalidUrl()");
        }
        QString operator()(const ProfileInvalidConfigFailure& f) const
        {
            return QStringLiteral("ProfileFailure.invalidConfig(message: %1)")
                .arg(f.message.value_or(QStringLiteral("null")));
        }
    };
    return std::visit(Visitor{}, m_member);
}

size_t qHash(const ProfileFailure& failure, size_t seed)
{
    // The index is all that tells notFound from invalidUrl in the hash, as neither carries data.
    seed = qHashMulti(seed, failure.member().index());
    if (const auto* u = failure.as<ProfileUnexpectedFailure>()) {
        const std::exception_ptr e = u->error();
        // Equal errors share type and text; the text alone is a consistent hash.
        seed = qHashMulti(seed, e ? errorText(e) : QString(), u->stackTrace().value_or(QString()));
    } else if (const auto* c = failure.as<ProfileInvalidConfigFailure>()) {
        // Hashing has_value separately keeps an absent message apart from an empty one.
        seed = qHashMulti(seed, c->message.has_value(), c->message.value_or(QString()));
    }
    return seed;
}

} // namespace zindle
