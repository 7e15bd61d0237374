// Writes consistent states to a preferences file as fast as it can and prints each counter once it is on
// disk. Used to kill a writer at random moments.
#include "core/preferences/preferences_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <cstdio>

using namespace zindle;

namespace {

QCoro::Task<> writeForever(std::shared_ptr<PreferencesStore> store)
{
    qint64 counter = store->getInt(QStringLiteral("counter")).value_or(-1);
    const QString padding(4096, u'x');
    for (int i = 0; i < 100000; ++i) {
        ++counter;
        QStringList items;
        for (qint64 n = 0; n < counter % 7; ++n)
            items << padding;
        store->setInt(QStringLiteral("counter"), counter);
        store->setStringList(QStringLiteral("items"), items);
        const bool ok
            = co_await store->setString(QStringLiteral("text"), QStringLiteral("state-%1").arg(counter));
        if (!ok)
            break;
        std::printf("%lld\n", static_cast<long long>(counter));
        std::fflush(stdout);
    }
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto store = PreferencesStore::open(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, [store] { writeForever(store); });
    return app.exec();
}
