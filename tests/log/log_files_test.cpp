/*
 * Tests how the two log files are prepared and what gets written to them. LogPathResolver turns a
 * working folder into two paths, and the repository's init() creates or empties the files there,
 * reporting a LogFailure if it can't. Later tests go through the provider and then through links,
 * launches and profile updates, to see that a subscription's token stays out of the log. Logger's
 * printer and threshold are shared by the whole process, so a test that changes them saves the old
 * values first and puts them back before it inspects the output.
 */
#include "core/directories/app_directories.h"
#include "core/logger/custom_logger.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/utils/uri_utils.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "features/log/data/log_data_providers.h"
#include "features/log/data/log_repository.h"
#include "fixtures/await.h"
#include "fixtures/fake_url_scheme_service.h"
#include "fixtures/log_capture.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/test_http_server.h"
#include "singbox/service/singbox_service_provider.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// Returns a marker for a file that can't be opened, so a comparison with an empty QByteArray tells
// an empty file from an absent one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because QVERIFY leaves the function with a plain return. The file is closed as it
// goes out of scope, so the content is on disk when the caller continues.
void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Tests that write files each use their own QTemporaryDir, which is deleted with its contents at
// the end of the test.
class LogFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void pathsAreInTheWorkingFolder()
    {
        const LogPathResolver paths(QStringLiteral("/data/Zindle"));
        QCOMPARE(paths.appFile(), QStringLiteral("/data/Zindle/app.log"));
        QCOMPARE(paths.coreFile(), QStringLiteral("/data/Zindle/box.log"));
    }

    void missingFolderIsCreatedWithEmptyFiles()
    {
        QTemporaryDir temp;
        // None of the three folder levels exists yet, so init() has to create the parents as well.
        const LogPathResolver paths(temp.filePath(QStringLiteral("a/b/work")));
        LogRepositoryImpl repository(nullptr, paths);
        QVERIFY(test::await(repository.init()).has_value());
        QCOMPARE(readAll(paths.appFile()), QByteArray());
        QCOMPARE(readAll(paths.coreFile()), QByteArray());
    }

    void filesOfAnEarlierRunAreEmptied()
    {
        QTemporaryDir temp;
        const LogPathResolver paths(temp.path());
        write(paths.appFile(), "old app lines\n");
        write(paths.coreFile(), "old core lines\n");
        LogRepositoryImpl repository(nullptr, paths);
        QVERIFY(test::await(repository.init()).has_value());
        QCOMPARE(readAll(paths.appFile()), QByteArray());
        QCOMPARE(readAll(paths.coreFile()), QByteArray());
    }

    // A printer that already has the file open goes on writing after init() has emptied it. If it
    // kept its old position, say 120, the next write would land there and the system would fill
    // bytes 0 to 119 with NULs. Appending puts the record at the new end, position 0.
    void laterAppRecordsLandAtTheStartWithoutNulBytes()
    {
        QTemporaryDir temp;
        const LogPathResolver paths(temp.path());
        const auto previous = Logger::printer();
        // Installed before the repository exists, so that init() meets a file already in use.
        Logger::setPrinter(std::make_shared<FileLogPrinter>(paths.appFile()));
        auto& log = Logger::get(QStringLiteral("LogFilesTest"));
        log.info(
            "before the repository, a line long enough to leave a hole if the file were not appended to");
        // Makes sure the long line was really written; without it, an empty file at the end of
        // init() would prove nothing.
        QVERIFY(readAll(paths.appFile()).contains("before the repository"));

        LogRepositoryImpl repository(nullptr, paths);
        QVERIFY(test::await(repository.init()).has_value());
        log.info("after");
        // Put back before the checks, so that a failing one doesn't leave Logger writing into the
        // temporary folder.
        Logger::setPrinter(previous);

        const QByteArray content = readAll(paths.appFile());
        QVERIFY(!content.contains('\0'));
        QVERIFY2(content.endsWith("LogFilesTest: after\n"), content.constData());
        // One line break means one record: the line from before init() is gone. endsWith() above
        // leaves room for whatever the printer puts in front of the name.
        QCOMPARE(content.count('\n'), 1);
    }

    void failureCarriesTheErrorInItsTextForm()
    {
        QTemporaryDir temp;
        // The working folder's place is taken by a file: nothing can be created below it.
        const QString blocked = temp.filePath(QStringLiteral("blocked"));
        write(blocked, "x");
        LogRepositoryImpl repository(nullptr, LogPathResolver(blocked + QStringLiteral("/work")));
        const auto result = test::await(repository.init());
        QVERIFY(!result.has_value());
        const QString text = result.error().toString();
        // Compares the beginning alone, because the folder's path that follows is different in
        // every run.
        QVERIFY2(text.startsWith(QStringLiteral("LogFailure.unexpected(error: cannot create the folder [")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral(", stackTrace: ")));
        QCOMPARE(QString::fromUtf8(result.error().what()), text);
        QVERIFY(result.error().member().unexpectedError().has_value());
    }

    // Each call makes a new exception object, so comparing the pointers would find even equal
    // failures different. Equality has to look at the error's text and the stack, and equal
    // failures must have equal hashes.
    void failuresCompareByContent()
    {
        auto failure = [](const char* text, std::optional<QString> stack) {
            return LogFailure::unexpected(
                ErrorInfo{std::make_exception_ptr(std::runtime_error(text)), std::move(stack)});
        };
        QVERIFY(failure("a", QStringLiteral("s")) == failure("a", QStringLiteral("s")));
        QCOMPARE(failure("a", QStringLiteral("s")).hash(), failure("a", QStringLiteral("s")).hash());
        QVERIFY(!(failure("a", QStringLiteral("s")) == failure("b", QStringLiteral("s"))));
        QVERIFY(!(failure("a", QStringLiteral("s")) == failure("a", std::nullopt)));
        // A missing stack is written as the word null and not left out.
        QCOMPARE(failure("boom", std::nullopt).toString(),
                 QStringLiteral("LogFailure.unexpected(error: boom, stackTrace: null)"));
    }

    void providerPreparesTheFilesOrFailsWithTheFailure()
    {
        QTemporaryDir temp;
        const QString work = temp.filePath(QStringLiteral("work"));
        {
            // The inner block destroys this container before the second one is made, so the
            // failing case starts afresh.
            ProviderContainer container{{
                logPathResolverProvider.overrideWithValue(LogPathResolver(work)),
            }};
            const auto repository = test::await(container.future(logRepositoryProvider));
            QVERIFY(repository != nullptr);
            // Shows that building the repository also brought the service's provider to life in
            // this container.
            QVERIFY(container.exists(singboxServiceProvider));
            QCOMPARE(readAll(LogPathResolver(work).coreFile()), QByteArray());
        }
        const QString blocked = temp.filePath(QStringLiteral("blocked"));
        write(blocked, "x");
        ProviderContainer container{{
            logPathResolverProvider.overrideWithValue(LogPathResolver(blocked + QStringLiteral("/work"))),
        }};
        // Through the provider the failure arrives as a thrown LogFailure, where init() itself
        // returns it as a result.
        QVERIFY_THROWS_EXCEPTION(LogFailure, test::await(container.future(logRepositoryProvider)));
    }

    // In debug mode every link reaches the console and app.log, which users attach to support tickets: a
    // subscription link carries the account's token in its path or query, so links show scheme and host
    // alone, and an untitled subscription's name leaves the query out.
    void linksReachTheLogWithoutTheirSecrets()
    {
        // Letters and digits alone, so percent-encoding leaves it unchanged and one search finds
        // it in plain and encoded links alike.
        const QString token = QStringLiteral("T0K3NofTheAccount");
        test::TestHttpServer server;
        // An untitled subscription: no title header, nothing to name it but its URL.
        server.setReply(
            test::HttpReplySpec::ok("{\"outbounds\":[{\"type\":\"direct\",\"tag\":\"direct\"}]}"));
        // arg() fills both places marked %1, so the token stands in the path and in the query.
        const QString subscription = server.url(u"/link/%1/sub?token=%1"_qs.arg(token));
        // The whole URL becomes one query value of the outer link; left as it is, its own ? and =
        // would mix with those of that link.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(subscription));
        test::RealProfileRepository store;
        QVERIFY(store.init());

        QTemporaryDir temp;
        const LogPathResolver paths(temp.path());
        const auto previousPrinter = Logger::printer();
        const Level previousThreshold = Logger::threshold();
        LoggerController::init(paths.appFile());
        test::await(LoggerController::postInit(true));
        QStringList lines;
        {
            // PassOn::yes lets records travel on to the file printer, which the checks on app.log
            // need. The block ends the capture before the old printer is restored.
            test::LogCapture log(Logger::threshold(), test::LogCapture::PassOn::yes);

            auto links = std::make_shared<test::FakeUrlSchemeService>();
            // Set before the provider is read, so it counts as the link the program was started
            // with; deliver() below plays one that arrives later.
            links->setInitialLink(u"clash://install-config?url="_qs + encoded);
            ProviderContainer container{
                {overrideWith(urlSchemeServiceProvider, std::shared_ptr<platform::UrlSchemeService>(links))}};
            QVERIFY(test::await(container.future(deepLinkNotifierProvider)).has_value());
            links->deliver(u"sing-box://import-remote-profile?url="_qs + encoded + u"#Work"_qs);

            test::RecordingLauncher launcher;
            // The instance is global and launcher is local, so it is reset to null before the
            // block ends.
            UrlLauncher::setInstance(&launcher);
            QVERIFY(test::await(UriUtils::tryLaunch(QUrl(subscription))));
            UrlLauncher::setInstance(nullptr);

            // The second add of the same URL updates the profile, naming it in the log.
            QVERIFY(test::await(store.repo->addByUrl(subscription, false).run()).has_value());
            QVERIFY(test::await(store.repo->addByUrl(subscription, false).run()).has_value());
            lines = log.lines();
        }
        Logger::setPrinter(previousPrinter);
        Logger::setThreshold(previousThreshold);

        // The port stays visible along with the host; path and query shrink to ***.
        const QString host = u"http://127.0.0.1:%1/***"_qs.arg(server.port());
        for (const QString& expected :
             {u"DeepLinkNotifier Debug: initial payload: [clash://install-config/***]"_qs,
              u"DeepLinkNotifier Debug: url received: [sing-box://import-remote-profile/***]"_qs,
              u"UriUtils Debug: launching [%1]"_qs.arg(host)})
            QVERIFY2(lines.contains(expected), qPrintable(expected + u"\n\n"_qs + lines.join(u'\n')));
        // The profile is named after the last part of the path, "sub", without the query that
        // would carry the token.
        QVERIFY2(
            !lines.filter(QRegularExpression(u"^ProfileRepositoryImpl Debug: updating profile \\[sub \\("_qs))
                 .isEmpty(),
            qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.filter(token).isEmpty(), qPrintable(lines.filter(token).join(u'\n')));
        const QString appLog = QString::fromUtf8(readAll(paths.appFile()));
        // Proves that the records did reach the file, so that the token's absence in the next line
        // means something.
        QVERIFY(appLog.contains(u"launching [%1]"_qs.arg(host)));
        QVERIFY2(!appLog.contains(token), qPrintable(appLog));
    }
};

QTEST_GUILESS_MAIN(LogFilesTest)
#include "log_files_test.moc"
