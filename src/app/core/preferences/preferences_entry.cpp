#include "core/preferences/preferences_entry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace zindle::preferences_detail {

QString demangledName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    QString name = status == 0 && demangled ? QString::fromUtf8(demangled.get()) : QString::fromLatin1(type.name());
    const auto angle = name.indexOf(u'<');
    const auto cut = name.lastIndexOf(QStringLiteral("::"), angle < 0 ? -1 : angle - name.size() - 1);
    return cut >= 0 ? name.mid(cut + 2) : name;
}

PreferenceValue variantToStored(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return v.toString();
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
    return std::visit([](const auto& x) { return QVariant::fromValue(x); }, v);
}

void throwTypeMismatch(const PreferenceValue& found, const QString& wanted)
{
    throw PreferenceTypeError(
        QStringLiteral("type '%1' is not a subtype of type '%2'").arg(preferenceKindName(found), wanted).toStdString());
}

} // namespace zindle::preferences_detail
