// Offering received profile links: the confirmation once the root scaffold is mounted, OK opening the
// add-profile sheet with the URL, Cancel doing nothing, and one offer at a time with the latest link waiting.
#include "core/async/one_shot.h"
#include "core/notification/notification_context.h"
#include "core/router/route_classes.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "features/deep_link/widget/link_offer.h"
#include "features/shell/root_scaffold_key.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/await.h"
#include "fixtures/recording_window_control.h"

#include <QTest>

using namespace zindle;

namespace {

// Completes a registration at once and only notes the scheme, so a test run changes no system
// setting. Setting the launch link and delivering later ones is inherited from the base class.
class FakeUrlSchemeService final : public platform::UrlSchemeService
{
public:
    QCoro::Task<> registerScheme(QString scheme) override
    {
        m_registered << scheme;
        co_return;
    }
};

// Each question the offer asks, answered when the test says so.
struct Questions
{
    struct Question
    {
        NotificationContext* context;
        QString title;
        QString message;
        OneShot<bool> answer;
    };
    std::vector<Question> asked;

    // The returned function keeps a pointer to this object, so the Questions must outlive the
    // LinkOffer that holds it.
    LinkOffer::Confirm confirm()
    {
        return [this](NotificationContext* context, QString title, QString message) -> QCoro::Task<bool> {
            asked.push_back({context, title, message, OneShot<bool>()});
            // Copied out of the vector before suspending: a later question may make the vector
            // reallocate, and a reference into it would dangle. After the co_await nothing touches
            // the captured pointer either.
            const OneShot<bool> answer = asked.back().answer;
            const bool ok = co_await answer;
            co_return ok;
        };
    }
};

// The subscription's own & is written %26, so the only bare & is the one between url and name.
// Decoded, token%3Da%26b%3D1 becomes token=a&b=1 and My%20Work becomes "My Work", which is exactly
// kWork.
const QString kLaunchLink = QStringLiteral(
    "clash://install-config?url=https%3A%2F%2Fexample.com%2Fsub%3Ftoken%3Da%26b%3D1&name=My%20Work");
const ProfileLink kWork{QStringLiteral("My Work"), QStringLiteral("https://example.com/sub?token=a&b=1")};
const ProfileLink kHome{QStringLiteral("Home"), QStringLiteral("https://home.example/s")};
// Has no name, so its question shows the URL alone, without a name line above it.
const ProfileLink kSpare{QString(), QStringLiteral("https://spare.example/s")};

// Wires a real LinkOffer and Router to a recorded window, a fake scheme service and questions the
// test answers. The container's overrides point at the other members, so it must be gone before
// they are.
struct OfferFixture
{
    Questions questions;
    test::RecordingWindowControl window;
    std::shared_ptr<Router> router = std::make_shared<Router>();
    std::shared_ptr<FakeUrlSchemeService> schemes = std::make_shared<FakeUrlSchemeService>();
    std::unique_ptr<ProviderContainer> container;
    QObject scaffold;
    NotificationContext context;

    OfferFixture()
    {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(&window)),
            routerProvider.overrideWithValue(router),
            overrideWith(urlSchemeServiceProvider, std::shared_ptr<platform::UrlSchemeService>(schemes)),
            linkOfferProvider.overrideWith([this](Ref& ref) {
                // Built when the provider is first read, with the fixture's own questions in place
                // of a dialog.
                return std::make_shared<LinkOffer>(ref.container(), questions.confirm());
            }),
        });
        // Attached from the start, apart from mount(), so the waiting tests show that the mounted
        // scaffold is what releases an offer and not the context alone.
        RootScaffold::stateKey().attach(&context);
    }
    ~OfferFixture()
    {
        // Both keys are process-wide, and a pointer left in them would reach the next test. A
        // failed QCOMPARE returns from the test function early, and this destructor still clears
        // them.
        unmount();
        RootScaffold::stateKey().detach(&context);
        container.reset();
    }
    void mount() { RootScaffoldKey::instance().mount(&scaffold); }
    void unmount() { RootScaffoldKey::instance().unmount(&scaffold); }
    LinkOffer& offer() { return *container->read(linkOfferProvider); }
    // Completes the question at index, then runs pending events so that callers can check the
    // outcome on the next line. An index not asked yet throws from at().
    void answer(std::size_t index, bool ok)
    {
        questions.asked.at(index).answer.complete(ok);
        QCoreApplication::processEvents();
    }
};

} // namespace

class LinkOfferTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("location");
        QTest::newRow("OK opens the add sheet with the URL")
            << true << AddProfileRoute{.url = kWork.url}.location();
        QTest::newRow("Cancel does nothing") << false << QStringLiteral("/");
    }
    void answers()
    {
        QFETCH(bool, ok);
        QFETCH(QString, location);
        OfferFixture f;
        f.mount();
        // With the scaffold already mounted the question is asked inside this call, so the count
        // is checked without waiting.
        f.offer().offer(kWork);
        QCOMPARE(f.questions.asked.size(), std::size_t(1));
        // A reference into the vector, valid here because no second question is added in this
        // test.
        const auto& question = f.questions.asked[0];
        QCOMPARE(question.context, &f.context);
        QCOMPARE(question.title, QStringLiteral("New Profile"));
        QCOMPARE(question.message, QStringLiteral("My Work\nhttps://example.com/sub?token=a&b=1"));
        // Brought up with focus, so the question is seen.
        QCOMPARE(f.window.calls.mid(f.window.calls.size() - 3),
                 (QStringList{"show", "focus", "skipTaskbar off"}));
        QCOMPARE(f.router->location(), QStringLiteral("/"));

        f.answer(0, ok);
        QCOMPARE(f.router->location(), location);
        // The offer must be released after either answer, or later links would wait forever.
        QVERIFY(!f.offer().showing());
    }

    void theLaunchLinkWaitsForTheRootScaffold()
    {
        OfferFixture f;
        f.schemes->setInitialLink(kLaunchLink);
        QCOMPARE(test::await(f.container->future(deepLinkNotifierProvider)),
                 std::optional<ProfileLink>(kWork));
        // The link is already parsed at this point, yet there is no question and the window has
        // not been brought up.
        QVERIFY(f.questions.asked.empty());
        QVERIFY(f.window.calls.isEmpty());

        f.mount();
        QCOMPARE(f.questions.asked.size(), std::size_t(1));
        QCOMPARE(f.questions.asked[0].message, LinkOffer::message(kWork));
    }

    void receivedLinksAreOfferedAndInvalidOnesAreNot()
    {
        OfferFixture f;
        f.mount();
        (void)test::await(f.container->future(deepLinkNotifierProvider));
        // The notifier was awaited above, so it is built and listening before anything is
        // delivered. A payment link is no profile link and must ask nothing.
        f.schemes->deliver(QStringLiteral("zindle://payment/callback"));
        QVERIFY(f.questions.asked.empty());
        f.schemes->deliver(kLaunchLink);
        QCOMPARE(f.questions.asked.size(), std::size_t(1));
        QCOMPARE(f.questions.asked[0].message, LinkOffer::message(kWork));
    }

    void oneOfferAtATimeAndTheLatestWaits()
    {
        OfferFixture f;
        f.mount();
        f.offer().offer(kWork);
        f.offer().offer(kHome);
        f.offer().offer(kSpare);
        QCOMPARE(f.questions.asked.size(), std::size_t(1));
        // One slot holds the waiting link: kSpare has replaced kHome while kWork's question is
        // still open.
        QCOMPARE(f.offer().waiting(), std::optional<ProfileLink>(kSpare));

        f.answer(0, false);
        // Refusing kWork brings up the waiting link at once, so a Cancel ends one offer and not
        // the queue.
        QCOMPARE(f.questions.asked.size(), std::size_t(2));
        QCOMPARE(f.questions.asked[1].message, QStringLiteral("https://spare.example/s"));
        f.answer(1, true);
        // Still two questions after both answers: kHome was replaced and is not asked later.
        QCOMPARE(f.questions.asked.size(), std::size_t(2));
        QCOMPARE(f.router->location(), AddProfileRoute{.url = kSpare.url}.location());
    }

    // Without the scaffold (signed out, or between pages) an offer waits; it does not get lost.
    void anOfferWaitsWhileTheScaffoldIsGone()
    {
        OfferFixture f;
        f.offer().offer(kHome);
        QVERIFY(f.questions.asked.empty());
        QCOMPARE(f.offer().waiting(), std::optional<ProfileLink>(kHome));
        f.mount();
        QCOMPARE(f.questions.asked.size(), std::size_t(1));
        // Asking takes the link out of the slot, so the same link is not offered a second time.
        QVERIFY(!f.offer().waiting());
    }
};

QTEST_MAIN(LinkOfferTest)
#include "link_offer_test.moc"
