#pragma once

#include <QHash>
#include <QString>
#include <memory>

namespace zindle {

class Translations;

// The text at a dotted key path ("failure.unexpected") in the current locale, with ${name} parameters
// filled from params. A key that is not in the tree comes back as the key itself, with a warning; a parameter
// left out stays as "${name}", with a warning. A rich text reads as its plain text.
QString textByKey(const QString& path, const QHash<QString, QString>& params = {});

// The tree of the current locale: translationsProvider's, or English when no container is mounted or the
// locale cannot be read.
std::shared_ptr<const Translations> currentTranslations();

} // namespace zindle
