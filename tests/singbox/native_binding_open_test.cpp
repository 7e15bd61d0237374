#include "fixtures/fake_core/fake_core_control.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace zindle;
using zindle::test::FakeCore;

// In a process of its own: once the loader has opened "libcore/libcore.so", it hands out that library for
// the same name again, whatever the current folder.
class NativeBindingOpenTest : public QObject
{
    Q_OBJECT

private slots:
    void failedOpenIsRaisedAndRetried()
    {
        FakeCore core;
        core.reset();
        qputenv("APP_UNDER_TEST", "");
        QTemporaryDir empty;
        QVERIFY(QDir::setCurrent(empty.path()));
        bool raised = false;
        QString reply = QStringLiteral("<not called>");
        std::thread([&] {
            try {
                (void)FFISingboxService::_box();
            } catch (const NativeCoreError&) {
                raised = true;
            }
            QDir::setCurrent(FakeCore::folder());
            reply = FFISingboxService::_box().urlTest(QStringLiteral("auto"));
        }).join();
        QVERIFY(raised);
        QCOMPARE(reply, QString());
        QCOMPARE(core.call("urlTest"), QByteArrayList{"auto"});
    }
};

QTEST_GUILESS_MAIN(NativeBindingOpenTest)
#include "native_binding_open_test.moc"
