// The preferences file as the store loads it, damaged or of forms it does not know.
#include "core/preferences/preferences_store.h"
#include "fuzz_quiet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Damaged files are kept aside under new names each time: start from an empty folder.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const auto store = PreferencesStore::open(path);
    for (const QString& key : store->keys()) {
        if (const auto value = store->get(key)) {
            (void)preferenceKindName(*value);
            (void)preferenceValueText(*value);
        }
    }
    return 0;
}
