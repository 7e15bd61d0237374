/*
 * Checks the rules that turn a core message into the proxy lists: which tags are hidden, how a tag
 * is shortened for display, how items are ordered and which selector group belongs to a choice.
 * Each table test pairs a _data method, which fills rows, with a method of the same name that runs
 * once per row. Groups are built in memory and handed to free or static functions, so no core or
 * container is needed. The state shared between rows is the pair of static hot-switch counters.
 */
#include "features/proxy/model/hidden_tag_patterns.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/overview/proxies_overview_notifier.h"

#include <QTest>

using namespace zindle;

namespace {

SingboxOutboundGroupItem item(const QString& tag, ProxyType type = ProxyType::socks, qint64 delay = 0)
{
    return {tag, type, delay};
}

// The selected tag starts empty, so a value found there after a call was filled in by the code
// under test.
ProxyItemEntity entity(const QString& tag, ProxyType type = ProxyType::socks, qint64 delay = 0)
{
    return {tag, type, delay, std::nullopt};
}

QStringList tagsOf(const QList<ProxyItemEntity>& items)
{
    QStringList tags;
    for (const auto& i : items)
        tags << i.tag;
    return tags;
}

} // namespace

// Records, the hidden-tag patterns, display names, sorting and the switching decisions: pure rules.
class ProxyModelTest : public QObject
{
    Q_OBJECT

private slots:
    void visibility_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("visible");
        // One row per pattern, ASCII and full-width colons.
        QTest::newRow("1 remaining traffic, full-width colon") << u"剩余流量：12.5 GB"_qs << false;
        QTest::newRow("1 remaining traffic, ASCII colon") << u"剩余流量:很多"_qs << false;
        QTest::newRow("2 plan expiry") << u"套餐到期：长期有效"_qs << false;
        QTest::newRow("3 used traffic") << u"已用流量:1"_qs << false;
        QTest::newRow("4 total traffic") << u"总流量：x"_qs << false;
        QTest::newRow("5 balance") << u"余额:0"_qs << false;
        QTest::newRow("6 expiry time") << u"过期时间：明天"_qs << false;
        QTest::newRow("7 due date") << u"到期时间:后天"_qs << false;
        QTest::newRow("8 until reset") << u"距离下次重置剩余：3 天"_qs << false;
        // The label must open the tag: with HK in front it stays visible, while sizes and dates
        // also match behind other text.
        QTest::newRow("1 only at the start") << u"HK 剩余流量：1"_qs << true;
        QTest::newRow("1 needs the colon") << u"剩余流量 HK"_qs << true;
        // A size hides the tag when the tag ends with it: "Plan 100 GB" is hidden and "100 GB
        // left" is not.
        QTest::newRow("9 size") << u"Plan 100 GB"_qs << false;
        QTest::newRow("9 size, lower case, no space") << u"left 5tb"_qs << false;
        QTest::newRow("9 mixed-case unit") << u"Plan 100Gb"_qs << true;
        QTest::newRow("9 size not at the end") << u"100 GB left"_qs << true;
        // In QRegularExpression a plain $ also matches before a final line break, so a size
        // pattern ending in $ would hide this tag.
        QTest::newRow("9 line break after the size") << u"100 GB\n"_qs << true;
        // Without Unicode properties \s covers ASCII white space only, so a pattern has to name
        // U+00A0 and U+3000 itself to hide this row and the next.
        QTest::newRow("9 no-break space before the unit") << u"Plan 100\u00a0GB"_qs << false;
        QTest::newRow("9 ideographic space before the unit") << u"Plan 100\u3000GB"_qs << false;
        // \d stands for ASCII digits as long as UseUnicodePropertiesOption is off, which
        // patternsAreTwelveAndCaseSensitive checks.
        QTest::newRow("9 full-width digits") << u"１００GB"_qs << true;
        QTest::newRow("10 date with dashes") << u"Expires 2025-01-31"_qs << false;
        QTest::newRow("11 date with slashes") << u"Expires 2025/01/31"_qs << false;
        QTest::newRow("11 short year") << u"Expires 25/01/31"_qs << true;
        QTest::newRow("12 day count") << u"剩余 30 天"_qs << false;
        QTest::newRow("12 day count, line break before") << u"a\n30天"_qs << false;
        QTest::newRow("hide marker") << u"US §hide§ backup"_qs << false;
        QTest::newRow("plain node") << u"Hong Kong 01"_qs << true;
        // A section sign alone hides nothing: §2 is a suffix that the display name drops, while
        // §hide§ removes the item.
        QTest::newRow("duplicate suffix") << u"Tokyo§2"_qs << true;
    }
    void visibility()
    {
        QFETCH(QString, tag);
        QFETCH(bool, visible);
        QCOMPARE(entity(tag).isVisible(), visible);
    }

    void patternsAreTwelveAndCaseSensitive()
    {
        // Adding or dropping a pattern fails here even when all rows of visibility still pass.
        QCOMPARE(hiddenTagPatterns().size(), 12);
        for (const QRegularExpression& re : hiddenTagPatterns()) {
            QVERIFY2(re.isValid(), qPrintable(re.errorString()));
            // With case ignored, "Plan 100Gb" would match the size pattern and vanish from the
            // list.
            QVERIFY(!(re.patternOptions() & QRegularExpression::CaseInsensitiveOption));
            QVERIFY(!(re.patternOptions() & QRegularExpression::UseUnicodePropertiesOption));
        }
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::newRow("suffix with spaces") << u"Tokyo § 2"_qs << u"Tokyo"_qs;
        QTest::newRow("suffix and a trailing space") << u"Tokyo§12 "_qs << u"Tokyo"_qs;
        QTest::newRow("spaces around") << u"  SG 01  "_qs << u"SG 01"_qs;
        // The marker cuts off itself and all that follows, not just a suffix.
        QTest::newRow("hide marker and the rest") << u"US §hide§ backup"_qs << u"US"_qs;
        // A suffix needs digits after the section sign and must end the tag, so "A§B" and "Tokyo§2
        // x" stay whole.
        QTest::newRow("section sign without digits") << u"A§B"_qs << u"A§B"_qs;
        QTest::newRow("no-break spaces around the suffix") << u"Tokyo\u00a0§\u00a02"_qs << u"Tokyo"_qs;
        QTest::newRow("ideographic space trimmed") << u"\u3000JP\u3000"_qs << u"JP"_qs;
        QTest::newRow("suffix not at the end") << u"Tokyo§2 x"_qs << u"Tokyo§2 x"_qs;
        QTest::newRow("digits in the name stay") << u"Node 2"_qs << u"Node 2"_qs;
    }
    void displayName()
    {
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QCOMPARE(entity(tag).name(), name);
    }

    void mappingSetsSelectedTagsAndFiltersOnlyWhenAsked()
    {
        // An item's selected tag is looked up by its own tag among the groups: item auto gets what
        // group auto has selected, and HK, which names no group, gets none. The lookup spans the
        // whole message, as group select comes before group auto.
        const QList<SingboxOutboundGroup> message{
            SingboxOutboundGroup(u"select"_qs, ProxyType::selector, u"auto"_qs,
                                 {item(u"auto"_qs, ProxyType::urltest), item(u"HK"_qs, ProxyType::socks, 80),
                                  item(u"剩余流量：1 GB"_qs)}),
            SingboxOutboundGroup(u"auto"_qs, ProxyType::urltest, u"HK"_qs, {item(u"HK"_qs)}),
            SingboxOutboundGroup(u"info"_qs, ProxyType::selector, u""_qs, {item(u"Expires 2025-01-31"_qs)}),
            // A later group with a tag seen before wins the selected table.
            SingboxOutboundGroup(u"auto"_qs, ProxyType::urltest, u"JP"_qs, {}),
        };
        const auto visible = proxyGroupsFromMessage(message, true);
        QCOMPARE(visible.size(), 4);
        QCOMPARE(tagsOf(visible[0].items), (QStringList{u"auto"_qs, u"HK"_qs}));
        QCOMPARE(visible[0].items[0].selectedTag, std::optional<QString>(u"JP"_qs));
        QCOMPARE(visible[0].items[1].selectedTag, std::nullopt);
        QCOMPARE(visible[0].items[1].urlTestDelay, 80);
        QVERIFY(visible[2].items.isEmpty()); // an all-hidden group stays
        QCOMPARE(visible[2].tag, u"info"_qs);
        const auto all = proxyGroupsFromMessage(message, false);
        // Unfiltered, select keeps its traffic item (3 instead of 2) and info its expiry item (1
        // instead of 0).
        QCOMPARE(all[0].items.size(), 3);
        QCOMPARE(all[2].items.size(), 1);
    }

    void sortByName()
    {
        QList<ProxyGroupEntity> groups{
            {u"g"_qs,
             ProxyType::selector,
             u"b"_qs,
             {entity(u"b"_qs), entity(u"Node§2"_qs), entity(u"C"_qs), entity(u"zeta"_qs, ProxyType::urltest),
              entity(u"Node 3"_qs), entity(u"Alpha"_qs, ProxyType::selector), entity(u"Nod"_qs)}}};
        // Raw tags are compared and not display names: "Node§2" is shown as "Node", which would
        // come before "Node 3", yet its raw tag sorts after it.
        const auto sorted = ProxiesOverviewNotifier::_sortOutbounds(groups, ProxiesSort::name);
        // Groups first; then raw tags by code unit: upper case before lower case, "Node 3" (space) before
        // "Node§2", a prefix first.
        QCOMPARE(
            tagsOf(sorted[0].items),
            (QStringList{u"Alpha"_qs, u"zeta"_qs, u"C"_qs, u"Nod"_qs, u"Node 3"_qs, u"Node§2"_qs, u"b"_qs}));
        QCOMPARE(ProxiesOverviewNotifier::_sortOutbounds(groups, ProxiesSort::unsorted)[0].items,
                 groups[0].items);
    }

    void sortByDelay()
    {
        QList<ProxyGroupEntity> groups{
            {u"g"_qs,
             ProxyType::selector,
             u"A"_qs,
             {entity(u"B"_qs, ProxyType::socks, 0), entity(u"C"_qs, ProxyType::socks, 120),
              entity(u"A"_qs, ProxyType::selector), entity(u"D"_qs, ProxyType::socks, 65535),
              entity(u"E"_qs, ProxyType::socks, 80), entity(u"F"_qs, ProxyType::socks, 0)}},
            {u"A"_qs, ProxyType::selector, u"E"_qs, {entity(u"E"_qs)}}};
        const auto sorted = ProxiesOverviewNotifier::_sortOutbounds(groups, ProxiesSort::delay);
        // The selector A leads though its delay is 0, then the delays rise: E 80, C 120, D 65535.
        // A plain proxy with delay 0 goes last instead of first.
        const QStringList tags = tagsOf(sorted[0].items);
        QCOMPARE(tags.mid(0, 4), (QStringList{u"A"_qs, u"E"_qs, u"C"_qs, u"D"_qs}));
        // B and F tie at 0; comparing them as a set leaves their order open.
        QCOMPARE(QSet<QString>(tags.begin() + 4, tags.end()), (QSet<QString>{u"B"_qs, u"F"_qs}));
        // Selected tags are derived again from the list; the groups keep their order and fields.
        QCOMPARE(sorted[0].items[0].selectedTag, std::optional<QString>(u"E"_qs));
        QCOMPARE(sorted[1].tag, u"A"_qs);
        QCOMPARE(sorted[0].selected, u"A"_qs);
    }

    void hotSwitchDecision_data()
    {
        QTest::addColumn<int>("successes");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("hot");
        // Fewer than five results are too few to judge by, so four failures still leave hot
        // switching on.
        QTest::newRow("4 recorded, none verified") << 0 << 4 << true;
        // From five results on, the share of successes decides and must lie above 0.7: 3 of 5 is
        // 0.6 and gives false, 7 of 10 sits on the limit and gives false too, 4 of 5 is 0.8 and
        // gives true.
        QTest::newRow("5 recorded, 3 verified") << 3 << 2 << false;
        QTest::newRow("10 recorded, 7 verified: exactly 0.7") << 7 << 3 << false;
        QTest::newRow("5 recorded, 4 verified") << 4 << 1 << true;
        QTest::newRow("nothing recorded") << 0 << 0 << true;
    }
    void hotSwitchDecision()
    {
        QFETCH(int, successes);
        QFETCH(int, failures);
        QFETCH(bool, hot);
        // The counters are static and outlive a row, so results left by earlier calls would be
        // added to those of this row.
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        for (int i = 0; i < successes; ++i)
            ProxiesOverviewNotifier::_recordHotSwitchResult(true);
        for (int i = 0; i < failures; ++i)
            ProxiesOverviewNotifier::_recordHotSwitchResult(false);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, successes);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchFailureCount, failures);
        QCOMPARE(ProxiesOverviewNotifier::_shouldUseHotSwitch(), hot);
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
    }

    void switchGroup_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("switchGroup");
        QTest::newRow("the second selector itself") << u"second"_qs << u"second"_qs;
        QTest::newRow("the first selector itself") << u"first"_qs << u"first"_qs;
        // auto is the first group in the list but a url-test group, so the search passes over it
        // to the first selector.
        QTest::newRow("a url-test group: the first selector") << u"auto"_qs << u"first"_qs;
        QTest::newRow("a tag of no group") << u"gone"_qs << u"first"_qs;
    }
    void switchGroup()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, switchGroup);
        const QList<ProxyGroupEntity> groups{{u"auto"_qs, ProxyType::urltest, {}, {}},
                                             {u"first"_qs, ProxyType::selector, {}, {}},
                                             {u"second"_qs, ProxyType::selector, {}, {}}};
        QCOMPARE(ProxiesOverviewNotifier::switchGroupFor(groups, chosen), switchGroup);
        const QList<ProxyGroupEntity> noSelector{{u"auto"_qs, ProxyType::urltest, {}, {}}};
        // With no selector to fall back on, the chosen tag itself comes back, even one that names
        // no group, such as gone.
        QCOMPARE(ProxiesOverviewNotifier::switchGroupFor(noSelector, chosen), chosen);
    }
};

QTEST_GUILESS_MAIN(ProxyModelTest)
#include "proxy_model_test.moc"
