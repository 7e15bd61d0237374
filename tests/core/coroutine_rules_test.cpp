// The safe form of each rule of core/async/COROUTINES.md, suspended for real in the middle of the form and
// with values that own heap memory: under AddressSanitizer a double destruction or a read after free fails
// the test, and every test ends with no value left alive.

#include "core/async/one_shot.h"
#include "fixtures/await.h"

#include <QCoroTask>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

using namespace zindle;

namespace {

// Owns heap memory and counts the live instances.
class Owned
{
public:
    explicit Owned(int value = 0)
        : m_value(std::make_unique<int>(value))
    {
        ++live;
    }
    Owned(const Owned& other)
        : m_value(std::make_unique<int>(other.get()))
    {
        ++live;
    }
    Owned(Owned&& other) noexcept
        : m_value(std::move(other.m_value))
    {
        ++live;
    }
    Owned& operator=(const Owned& other)
    {
        m_value = std::make_unique<int>(other.get());
        return *this;
    }
    Owned& operator=(Owned&& other) noexcept
    {
        m_value = std::move(other.m_value);
        return *this;
    }
    ~Owned() { --live; }

    [[nodiscard]] int get() const { return m_value ? *m_value : -1; }

    static inline int live = 0;

private:
    std::unique_ptr<int> m_value;
};

// Suspension points that the test releases: a coroutine parks on park(); releaseAll() resumes parked
// coroutines, oldest first, until none is left.
class Parking
{
public:
    [[nodiscard]] OneShot<> park()
    {
        m_parked.emplace_back();
        return m_parked.back();
    }
    void releaseAll()
    {
        while (!m_parked.empty()) {
            const OneShot<> next = m_parked.front();
            m_parked.pop_front();
            next.complete();
        }
    }

private:
    std::deque<OneShot<>> m_parked;
};

QCoro::Task<Owned> ownedAfter(Parking* parking, int value)
{
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return Owned(value);
}

// Rule 1: a named coroutine taking its values as parameters, called from a plain lambda.
QCoro::Task<int> sumAfter(Parking* parking, Owned a, QString b)
{
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return a.get() + int(b.size());
}

// Rule 2: what the awaited call needs is named first.
struct Query
{
    Owned where;
    int limit = 0;
};

QCoro::Task<int> runQuery(Parking* parking, Query query)
{
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return query.where.get() + query.limit;
}

QCoro::Task<int> runBody(Parking* parking, std::function<int()> body)
{
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return body();
}

QCoro::Task<int> namedBeforeTheAwait(Parking* parking)
{
    const Owned captured(5);
    std::function<int()> body = [captured] { return captured.get(); };
    const int fromBody = co_await runBody(parking, std::move(body));
    const Query query{.where = Owned(20), .limit = 3};
    const int fromQuery = co_await runQuery(parking, query);
    co_return fromBody + fromQuery;
}

// Rule 3: if/else instead of ?:.
QCoro::Task<int> chosen(Parking* parking, bool first)
{
    Owned value;
    if (first)
        value = co_await ownedAfter(parking, 1);
    else
        value = co_await ownedAfter(parking, 2);
    co_return value.get();
}

// Rule 4: awaiting a named OneShot.
QCoro::Task<> receive(OneShot<Owned> shot, QList<int>* seen, int who)
{
    const Owned value = co_await shot;
    seen->append(who * 100 + value.get());
}

// Rule 5: the awaited value is named, then returned.
QCoro::Task<Owned> passedOn(Parking* parking, int value)
{
    Owned result = co_await ownedAfter(parking, value);
    co_return result;
}

QCoro::Task<std::unique_ptr<int>> moveOnlyAfter(Parking* parking)
{
    auto value = std::make_unique<int>(4);
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return value;
}

QCoro::Task<int> passedOnTwice(Parking* parking)
{
    const Owned first = co_await passedOn(parking, 6);
    std::unique_ptr<int> second = co_await moveOnlyAfter(parking);
    const int sum = first.get() + *second;
    co_return sum;
}

// Rule 6: by-value parameters outlive the caller's values.
QCoro::Task<QString> joinedAfter(Parking* parking, QString head, QStringList tail,
                                 std::function<QString()> end)
{
    const OneShot<> parked = parking->park();
    co_await parked;
    co_return head + tail.join(QString()) + end();
}

// Not a rule: the temporary range of a range-for stays alive across suspensions.
std::vector<Owned> threeOwned()
{
    std::vector<Owned> values;
    for (int i = 1; i <= 3; ++i)
        values.emplace_back(i);
    return values;
}

QCoro::Task<int> sumOverTemporary(Parking* parking)
{
    int sum = 0;
    for (const Owned& value : threeOwned()) {
        const OneShot<> parked = parking->park();
        co_await parked;
        sum += value.get();
    }
    co_return sum;
}

} // namespace

class CoroutineRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCOMPARE(Owned::live, 0); }

    void captureFreeCoroutineOutlivesTheLambdaThatStartedIt()
    {
        Parking parking;
        QCoro::Task<int> task;
        {
            const Owned owned(7);
            const QString text = QStringLiteral("abc");
            std::function<QCoro::Task<int>()> start
                = [&parking, owned, text] { return sumAfter(&parking, owned, text); };
            task = start();
        }
        // A capture-less coroutine lambda keeps nothing in its closure either.
        auto lambda = [](Parking* p, Owned value) -> QCoro::Task<int> {
            const OneShot<> parked = p->park();
            co_await parked;
            co_return value.get();
        };
        QCoro::Task<int> fromLambda = lambda(&parking, Owned(8));
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), 10);
        QCOMPARE(test::await(std::move(fromLambda)), 8);
    }

    void closuresAndAggregatesNamedBeforeTheAwait()
    {
        Parking parking;
        QCoro::Task<int> task = namedBeforeTheAwait(&parking);
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), 28);
    }

    void ifElseInsteadOfConditionalAwait_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<int>("expected");
        QTest::newRow("first branch") << true << 1;
        QTest::newRow("second branch") << false << 2;
    }
    void ifElseInsteadOfConditionalAwait()
    {
        QFETCH(bool, first);
        QFETCH(int, expected);
        Parking parking;
        QCoro::Task<int> task = chosen(&parking, first);
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), expected);
    }

    void namedOneShotResumesEveryWaiterInOrder()
    {
        OneShot<Owned> shot;
        QList<int> seen;
        QCoro::Task<> a = receive(shot, &seen, 1);
        QCoro::Task<> b = receive(shot, &seen, 2);
        QVERIFY(seen.isEmpty());
        shot.complete(Owned(9));
        QCOMPARE(seen, (QList<int>{109, 209}));
        // A late waiter gets the value at once.
        QCoro::Task<> c = receive(shot, &seen, 3);
        QCOMPARE(seen.last(), 309);
        test::await(std::move(a));
        test::await(std::move(b));
        test::await(std::move(c));
    }

    void awaitedValueIsNamedThenReturned()
    {
        Parking parking;
        QCoro::Task<int> task = passedOnTwice(&parking);
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), 10);
    }

    void byValueParametersOutliveTheCallersValues()
    {
        Parking parking;
        QCoro::Task<QString> task;
        {
            const QString head = QStringLiteral("he");
            const QStringList tail{QStringLiteral("l"), QStringLiteral("lo")};
            const Owned owned(1);
            std::function<QString()> end = [owned] { return QString::number(owned.get()); };
            task = joinedAfter(&parking, head, tail, end);
        }
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), QStringLiteral("hello1"));
    }

    void rangeForTemporaryLivesAcrossSuspensions()
    {
        Parking parking;
        QCoro::Task<int> task = sumOverTemporary(&parking);
        QCOMPARE(Owned::live, 3);
        parking.releaseAll();
        QCOMPARE(test::await(std::move(task)), 6);
    }
};

QTEST_GUILESS_MAIN(CoroutineRulesTest)
#include "coroutine_rules_test.moc"
