/*
 * Drives the binding between the application and the native core against a fake core that records
 * its calls and gives scripted replies. Some tests go through FFISingboxService::_box(), which
 * opens the library once for each thread, so they run on fresh threads or in a worker pool. Others
 * build a SingboxNativeLibrary straight on a fake core's handle and need no library path. Table
 * tests hold a native call as a NativeCall value, so that one body can check many functions. The
 * environment variable, the current folder and the fake cores outlive a single test, so init()
 * puts them into a known state each time.
 */
#include "fixtures/await.h"
#include "fixtures/fake_core/fake_core_control.h"
#include "fixtures/log_capture.h"
#include "singbox/model/core_command.h"
#include "singbox/service/core_reply.h"
#include "singbox/service/core_worker.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/port_registry.h"
#include "singbox/service/singbox_native_library.h"

#include <QCoroTask>
#include <QDir>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <thread>

using namespace zindle;
using zindle::test::FakeCore;
using zindle::test::LogCapture;

using NativeCall = std::function<QString(SingboxNativeLibrary&)>;
// Lets a NativeCall be a column of test data, which QTest stores and fetches by meta type.
Q_DECLARE_METATYPE(NativeCall)
#include "fixtures/shared_meta_types.h"

namespace {

// Runs fn on a thread that has never called the core, the way a fresh worker would.
template <typename F> void onFreshThread(F fn)
{
    // An exception that left the thread function would end the process through std::terminate, so
    // it is carried over in this pointer.
    std::exception_ptr error;
    std::thread([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    }).join();
    // Read only after join(), so the thread's write to error is complete. A failing QCOMPARE
    // inside fn is not an exception by default: it marks the test as failed and leaves fn, and the
    // caller then goes on after onFreshThread().
    if (error)
        std::rethrow_exception(error);
}

// The text of the core error the task ends with.
QCoro::Task<QString> nativeErrorOf(QCoro::Task<QString> task)
{
    // The await has to stand inside the try, because an error stored in the task is raised again
    // at the co_await. Exceptions of other types pass on to whoever awaits this task.
    try {
        co_await std::move(task);
    } catch (const NativeCoreError& e) {
        co_return QString::fromStdString(e.what());
    }
    // A marker instead of an empty text, so that a task which ends well cannot be taken for an
    // error with no message.
    co_return QStringLiteral("<no error>");
}

// The full line logged when a thread opens the library. The path in it is the one chosen while
// APP_UNDER_TEST is set, as init() leaves it.
const QString kOpenLine
    = QStringLiteral("FFISingboxService Debug: singbox native libs path: \"libcore/libcore.so\"");

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows. A
// slot whose name ends in _data fills the table for the slot with the same name without that
// ending.
class NativeBindingTest : public QObject
{
    Q_OBJECT

private:
    FakeCore m_core;
    // In this build generateWarpConfig cannot be resolved, while the other functions can.
    FakeCore m_coreWithoutWarp{FakeCore::Build::WithoutWarp};
    // Read while the object is built, before init() first changes the folder, so that cleanup()
    // can go back to it.
    QString m_startDir = QDir::currentPath();

private slots:
    void init()
    {
        m_core.reset();
        m_coreWithoutWarp.reset();
        qputenv("APP_UNDER_TEST", "");
        // The library path is relative, so the current folder decides which file an open finds.
        QDir::setCurrent(FakeCore::folder());
    }
    void cleanup()
    {
        // The folder and the variable belong to the whole process and would otherwise reach
        // whatever runs next.
        QDir::setCurrent(m_startDir);
        qunsetenv("APP_UNDER_TEST");
    }

    void libraryPathFollowsAppUnderTest_data()
    {
        // The optional keeps "not set" apart from "set to empty text": only a row without a value
        // makes the test remove the variable.
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QString>("path");
        QTest::newRow("unset: bare name") << std::optional<QByteArray>() << "libcore.so";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "libcore/libcore.so";
        // Being set is what counts, not the value, so "0" leads to the same path as empty text.
        QTest::newRow("any value") << std::optional<QByteArray>("0") << "libcore/libcore.so";
    }
    void libraryPathFollowsAppUnderTest()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(QString, path);
        if (value)
            qputenv("APP_UNDER_TEST", *value);
        else
            qunsetenv("APP_UNDER_TEST");
        QCOMPARE(FFISingboxService::_libraryPath(), path);
    }

    void eachThreadOpensOnceAndKeepsItsBinding()
    {
        // Has to exist before the first open, since it counts the lines logged from here on.
        LogCapture log;
        SingboxNativeLibrary* first = nullptr;
        SingboxNativeLibrary* second = nullptr;
        onFreshThread([&] {
            first = &FFISingboxService::_box();
            QCOMPARE(FFISingboxService::_box().stopCommandClient(int(CoreCommand::stats)), QString());
            QCOMPARE(&FFISingboxService::_box(), first);
        });
        // Three uses of _box() on one thread gave a single open line.
        QCOMPARE(log.count(kOpenLine), 1);
        onFreshThread([&] {
            second = &FFISingboxService::_box();
            QCOMPARE(second->stopCommandClient(int(CoreCommand::groups)), QString());
        });
        // The count is a running total: one line from the first thread and one from this one. The
        // log proves the second open. The addresses are not compared, as the first thread has
        // already ended.
        QCOMPARE(log.count(kOpenLine), 2);
        // Both threads reached the one core instance the test drives.
        QCOMPARE(m_core.callCount("stopCommandClient"), 2);
        // Calls are numbered from 0, so index 1 is the second thread's call. Integers are recorded
        // as decimal text, and CoreCommand::groups crosses as 5.
        QCOMPARE(m_core.call("stopCommandClient", 1), QByteArrayList{"5"});
    }

    void argumentsAndRepliesCross_data()
    {
        QTest::addColumn<QByteArray>("function");
        // The function column is the name under which the fake core keeps its replies and records,
        // and invoke makes that same call through the binding. The two must agree, or the test
        // would script one function and call another.
        QTest::addColumn<NativeCall>("invoke");
        QTest::addColumn<QByteArrayList>("arguments");
        auto row = [](const char* name, NativeCall call, QByteArrayList args) {
            QTest::newRow(name) << QByteArray(name) << call << args;
        };
        // The fake core records every argument as text: 42 becomes "42" and false becomes "0".
        row("setup", [](auto& lib) { return lib.setup("/base", "/work dir", "/tmp", 42, false); },
            {"/base", "/work dir", "/tmp", "42", "0"});
        row("parse", [](auto& lib) { return lib.parse("/profiles/配置.json", "/tmp/check.json", true); },
            {"/profiles/配置.json", "/tmp/check.json", "1"});
        // The flag is two code points beyond U+FFFF, each a surrogate pair in a QString and four
        // bytes in UTF-8, so it shows a conversion that handles only single UTF-16 units.
        row("changeQuorvixOptions",
            [](auto& lib) { return lib.changeQuorvixOptions(R"({"log-level":"warn","region":"🇨🇳"})"); },
            {R"({"log-level":"warn","region":"🇨🇳"})"});
        row("generateConfig", [](auto& lib) { return lib.generateConfig("/p/a.json"); }, {"/p/a.json"});
        row("start", [](auto& lib) { return lib.start("/p/a.json", true); }, {"/p/a.json", "1"});
        row("stop", [](auto& lib) { return lib.stop(); }, {});
        row("restart", [](auto& lib) { return lib.restart("/p/a.json", false); }, {"/p/a.json", "0"});
        row("startCommandClient",
            [](auto& lib) {
                // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would arrive as
                // 9007199254740992. It does not fit in 32 bits either, so narrowing on the way
                // would show.
                return lib.startCommandClient(int(CoreCommand::activeGroups), 9007199254740993LL);
            },
            {"13", "9007199254740993"});
        row("stopCommandClient", [](auto& lib) { return lib.stopCommandClient(int(CoreCommand::stats)); },
            {"1"});
        row("selectOutbound", [](auto& lib) { return lib.selectOutbound("選擇 🚀", "节点-1"); },
            {"選擇 🚀", "节点-1"});
        row("urlTest", [](auto& lib) { return lib.urlTest("グループ"); }, {"グループ"});
        row("generateWarpConfig", [](auto& lib) { return lib.generateWarpConfig("key", "account", "token"); },
            {"key", "account", "token"});
    }
    void argumentsAndRepliesCross()
    {
        QFETCH(QByteArray, function);
        QFETCH(NativeCall, invoke);
        QFETCH(QByteArrayList, arguments);
        const QString reply = QStringLiteral("ошибка: 节点 🚀 не отвечает");
        m_core.setReply(function.constData(), reply.toUtf8());
        // Built anew for each row, so the first invoke has to look its symbol up.
        SingboxNativeLibrary lib(m_core.handle());

        QCOMPARE(invoke(lib), reply);
        QCOMPARE(m_core.callCount(function.constData()), 1);
        QCOMPARE(m_core.call(function.constData()), arguments);
        // A second call goes through the symbol resolved by the first.
        m_core.setReply(function.constData(), "");
        // An empty reply is a valid one and comes back as an empty text. Only a null reply counts
        // as no reply.
        QCOMPARE(invoke(lib), QString());
        QCOMPARE(m_core.callCount(function.constData()), 2);
    }

    void setupOnceHandsOverTheMessagingTable()
    {
        // The table is compared by address below, so the core must be given the very table that
        // portMessagingApi() returns, not a copy.
        onFreshThread([] { FFISingboxService::_box().setupOnce(portMessagingApi()); });
        QCOMPARE(m_core.messagingApi(), static_cast<const void*>(portMessagingApi()));
        QCOMPARE(portMessagingApi()->version, ZINDLE_MESSAGING_VERSION);
    }

    void missingFunctionFailsOnlyItself()
    {
        SingboxNativeLibrary lib(m_coreWithoutWarp.handle());
        QVERIFY_THROWS_EXCEPTION(NativeCoreError, lib.generateWarpConfig("key", "", ""));
        // The second attempt must raise too: a failed lookup may not be remembered as a resolved
        // symbol.
        QVERIFY_THROWS_EXCEPTION(NativeCoreError, lib.generateWarpConfig("key", "", ""));
        // The other functions are called on the same object after the failed lookups, to show that
        // one missing symbol leaves the rest usable.
        lib.setupOnce(portMessagingApi());
        QCOMPARE(lib.setup("/b", "/w", "/t", 1, false), QString());
        QCOMPARE(lib.parse("/a", "/b", false), QString());
        QCOMPARE(lib.changeQuorvixOptions("{}"), QString());
        QCOMPARE(lib.generateConfig("/a"), QString());
        QCOMPARE(lib.start("/a", false), QString());
        QCOMPARE(lib.restart("/a", false), QString());
        QCOMPARE(lib.stop(), QString());
        QCOMPARE(lib.startCommandClient(1, 2), QString());
        QCOMPARE(lib.stopCommandClient(1), QString());
        QCOMPARE(lib.selectOutbound("g", "o"), QString());
        QCOMPARE(lib.urlTest("g"), QString());
        // Asked of the build without the function, which shows that the calls went to the handle
        // lib was given and not to m_core.
        QCOMPARE(m_coreWithoutWarp.callCount("setup"), 1);
    }

    void unreadableRepliesRaise_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<NativeCall>("invoke");
        // No value stands for a null pointer from the core. Empty text could not play that part,
        // since it is a valid reply.
        QTest::addColumn<std::optional<QByteArray>>("reply");
        const NativeCall config = [](auto& lib) { return lib.generateConfig("/a"); };
        const NativeCall stats = [](auto& lib) { return lib.startCommandClient(1, 7); };
        const NativeCall setup = [](auto& lib) { return lib.setup("/b", "/w", "/t", 1, false); };
        QTest::newRow("null from setup") << QByteArray("setup") << setup << std::optional<QByteArray>();
        QTest::newRow("null from generateConfig")
            << QByteArray("generateConfig") << config << std::optional<QByteArray>();
        QTest::newRow("null from startCommandClient")
            << QByteArray("startCommandClient") << stats << std::optional<QByteArray>();
        // The bytes are taken as a C string and end at the first NUL, so a row cannot hold a NUL
        // byte.
        auto bad = [&](const char* name, const char* bytes) {
            QTest::newRow(name) << QByteArray("generateConfig") << config << std::optional<QByteArray>(bytes);
        };
        // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF next, but 0x28 is an
        // opening parenthesis.
        bad("bad continuation", "error: \xC3\x28");
        bad("lone continuation", "\x80");
        // 0xC0 0xAF would give 0x2F, a slash, in two bytes. UTF-8 allows only the shortest form.
        bad("overlong slash", "/\xC0\xAF");
        bad("encoded surrogate", "\xED\xA0\x80");
        // These four bytes would give U+110000, one past the last code point.
        bad("above U+10FFFF", "\xF4\x90\x80\x80");
        // 0xE2 announces three bytes, but the text ends after two.
        bad("cut off at the end", "{\"tag\":\"\xE2\x82");
        bad("latin-1", "caf\xE9");
    }
    void unreadableRepliesRaise()
    {
        QFETCH(QByteArray, function);
        QFETCH(NativeCall, invoke);
        QFETCH(std::optional<QByteArray>, reply);
        if (reply)
            m_core.setReply(function.constData(), *reply);
        else
            m_core.setNullReply(function.constData());
        SingboxNativeLibrary lib(m_core.handle());
        // A lenient decoder would put replacement characters in and return a text, and this check
        // would then fail.
        QVERIFY_THROWS_EXCEPTION(NativeCoreError, invoke(lib));
    }

    void byteOrderMarkIsKept()
    {
        // EF BB BF is U+FEFF in UTF-8. Decoders that drop a leading mark would return just the
        // braces.
        m_core.setReply("generateConfig", "\xEF\xBB\xBF{}");
        SingboxNativeLibrary lib(m_core.handle());
        QCOMPARE(lib.generateConfig("/a"), QStringLiteral(u"\uFEFF{}"));
    }

    void argumentsThatCannotCrossAreRefused_data()
    {
        QTest::addColumn<QString>("tag");
        // The length has to be given: 5 letters, the NUL and 7 more characters make 13. Without it
        // the text would end at the NUL, as it would for a core that reads a C string.
        QTest::newRow("NUL inside") << QString::fromUtf8("proxy\0../../x", 13);
        // 0xD800 must be followed by a low surrogate. With "x" after it there is no valid UTF-8
        // form.
        QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) + QStringLiteral("x");
    }
    void argumentsThatCannotCrossAreRefused()
    {
        QFETCH(QString, tag);
        SingboxNativeLibrary lib(m_core.handle());
        QVERIFY_THROWS_EXCEPTION(NativeCoreError, lib.urlTest(tag));
        // Here the bad text is the second argument, behind a good one, so each argument has to be
        // checked.
        QVERIFY_THROWS_EXCEPTION(NativeCoreError, lib.selectOutbound("group", tag));
        // Refusal comes before the call: the core has seen nothing.
        QCOMPARE(m_core.callCount("urlTest"), 0);
        QCOMPARE(m_core.callCount("selectOutbound"), 0);
    }

    void replyConventions_data()
    {
        // Picks the reading function: "plain" is emptyReplyResult, "config" generateConfigResult
        // and "warp" warpConfigResult. The text column is the value on success and the error
        // otherwise.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain: empty") << "plain"
                                      << "" << true << "";
        QTest::newRow("plain: text is the error, unchanged") << "plain"
                                                             << " error: x " << false << " error: x ";
        // Only the five letters of "error" are cut off, so the colon stays in the message.
        QTest::newRow("config: error colon message") << "config"
                                                     << "error: bad outbound" << false << ": bad outbound";
        QTest::newRow("config: error blank message") << "config"
                                                     << "error bad" << false << " bad";
        QTest::newRow("config: empty is an empty configuration") << "config"
                                                                 << "" << true << "";
        QTest::newRow("config: JSON unchanged") << "config"
                                                << R"({"outbounds":[]})" << true << R"({"outbounds":[]})";
        // The word counts at the start of the reply only.
        QTest::newRow("config: error only inside") << "config"
                                                   << R"({"e":"error"})" << true << R"({"e":"error"})";
        // Here "error:" with its colon is cut off, six characters, and the blank after it stays.
        QTest::newRow("warp: error colon message") << "warp"
                                                   << "error: no account" << false << " no account";
        QTest::newRow("warp: error without colon is data") << "warp"
                                                           << "error" << true << "error";
        QTest::newRow("warp: JSON unchanged")
            << "warp"
            << R"({"access-token":"t"})" << true << R"({"access-token":"t"})";
    }
    void replyConventions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reply);
        QFETCH(bool, success);
        QFETCH(QString, text);
        // Handled apart because success carries no text to compare here, while the other two
        // readers share the comparison below.
        if (kind == "plain") {
            auto r = emptyReplyResult(reply);
            QCOMPARE(r.has_value(), success);
            if (!success)
                QCOMPARE(r.error(), text);
            return;
        }
        auto r = kind == "config" ? generateConfigResult(reply) : warpConfigResult(reply);
        QCOMPARE(r.has_value(), success);
        QCOMPARE(success ? *r : r.error(), text);
    }

    void workerResultsAndErrorsReachTheCaller()
    {
        // A pool of its own, whose threads have not used the core before. Its destructor waits for
        // them to finish.
        QThreadPool pool;
        // Texts built at run time, so that a lost reference count in the hand-over shows (under ASan).
        const QString base = QStringLiteral("/base/%1").arg(7), work = base + QStringLiteral("/work"),
                      temp = base + QStringLiteral("/tmp");
        const QString reply = test::await(runOnWorker(pool, [=] {
            FFISingboxService::_box().setupOnce(portMessagingApi());
            return FFISingboxService::_box().setup(base, work, temp, 3, false);
        }));
        QCOMPARE(reply, QString());
        QCOMPARE(m_core.call("setup"), (QByteArrayList{"/base/7", "/base/7/work", "/base/7/tmp", "3", "0"}));
        // The lambda worked on copies, so the caller's text must still be whole after the worker
        // is done.
        QCOMPARE(work, QStringLiteral("/base/7/work"));

        m_core.setNullReply("parse");
        // The error is raised on the worker thread and has to travel through the task to the code
        // that awaits it here.
        const QString error = test::await(nativeErrorOf(
            runOnWorker(pool, [=] { return FFISingboxService::_box().parse(base, temp, false); })));
        QCOMPARE(error, QStringLiteral("the core gave no reply to [parse]"));
    }

    void lifecycleEntryPointsUseTheThreadsBinding()
    {
        // Only restart is given a reply. start and stop answer with empty text, which counts as
        // success, while any other text is the error itself.
        m_core.setReply("restart", "mixed port 2334 is in use");
        onFreshThread([] {
            QVERIFY(_startNative("/p/配置.json", true).has_value());
            const auto restarted = _restartNative("/p/b.json", false);
            QVERIFY(!restarted.has_value());
            QCOMPARE(restarted.error(), QStringLiteral("mixed port 2334 is in use"));
            QVERIFY(_stopNative().has_value());
        });
        QCOMPARE(m_core.call("start"), (QByteArrayList{"/p/配置.json", "1"}));
        QCOMPARE(m_core.call("restart"), (QByteArrayList{"/p/b.json", "0"}));
        QCOMPARE(m_core.callCount("stop"), 1);
    }
};

// Creates a QCoreApplication without a window system before the tests run.
QTEST_GUILESS_MAIN(NativeBindingTest)
#include "native_binding_test.moc"
