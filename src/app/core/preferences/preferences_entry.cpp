/*
 * Converts between QVariant and the value kinds of the store, and raises the error for a stored
 * kind that does not fit.
 */
#include "core/preferences/preferences_entry.h"

#include "core/logger/layer_loggers.h"

namespace zindle::preferences_detail {

QString demangledName(const std::type_info& type)
{
    return className(type);
}

PreferenceValue variantToStored(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return v.toString();
    // These share one 64-bit kind: an Int 5 is stored as qint64 5. An unsigned 64-bit value is not
    // listed and throws, as does an invalid QVariant.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return qint64(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QStringList:
        return v.toStringList();
    default:
        throw PreferenceFormatError();
    }
}

QVariant storedToVariant(const PreferenceValue& v)
{
    // The QVariant takes the type of the stored alternative, so a value that went in as Int comes
    // back as LongLong.
    return std::visit([](const auto& x) { return QVariant::fromValue(x); }, v);
}

void throwTypeMismatch(const PreferenceValue& found, const QString& wanted)
{
    throw PreferenceTypeError(QStringLiteral("type '%1' is not a subtype of type '%2'")
                                  .arg(preferenceKindName(found), wanted)
                                  .toStdString());
}

} // namespace zindle::preferences_detail
