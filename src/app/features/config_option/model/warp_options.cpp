/*
 * Text, hash and failure comparison for the WARP state. All three go by which alternative of
 * configGeneration is held.
 */
#include "features/config_option/model/warp_options.h"

#include "core/model/error_equality.h"

#include <QHash>

namespace zindle {

bool WarpOptions::Failed::operator==(const Failed& other) const
{
    // Just the inner errors are compared, so the second member of ErrorInfo plays no part and the
    // same failure caught at two places can be equal.
    return sameThrownError(error.error, other.error.error);
}

QString WarpOptions::toString() const
{
    QString generation;
    if (inProgress())
        generation = QStringLiteral("AsyncLoading()");
    else if (const Done* d = done())
        generation = QStringLiteral("AsyncData(value: %1)").arg(d->log);
    else
        generation
            = QStringLiteral("AsyncError(error: %1)").arg(std::get<Failed>(configGeneration).error.text());
    // Both values go in through one arg call, so a "%2" inside a log or error text is not taken
    // for a place marker.
    return QStringLiteral("WarpOptions(consentGiven: %1, configGeneration: %2)")
        .arg(consentGiven ? QStringLiteral("true") : QStringLiteral("false"), generation);
}

size_t qHash(const WarpOptions& options, size_t seed)
{
    // InProgress, Failed and a Done with an empty log all leave detail empty, so the index is what
    // separates them. Two different failures hash alike, which the equality operator sorts out.
    size_t kind = options.configGeneration.index();
    QString detail;
    if (const WarpOptions::Done* d = options.done())
        detail = d->log;
    return qHashMulti(seed, options.consentGiven, kind, detail);
}

} // namespace zindle
