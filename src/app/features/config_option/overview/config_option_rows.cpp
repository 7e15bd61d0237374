/*
 * Describes the options page as a list of rows: what each shows, which entry it edits and what
 * happens on a tap or toggle. Small factories turn an entry and a text key into a row, buildRows()
 * lines the rows up in page order, and configOptionRows() keeps that one list for the whole run.
 * Rows therefore hold text keys and callbacks instead of texts and values; both are looked up in
 * the container handed in at the time of use. The interval dialog and its storing step are
 * separate functions that the interval row joins.
 */
#include "features/config_option/overview/config_option_rows.h"

#include "core/localization/preference_texts.h"
#include "core/localization/text_lookup.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/utils/approximate_duration.h"
#include "core/utils/validators.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/config_enum_texts.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/config_option/widget/preference_widgets.h"
#include "features/config_option/widget/warp_consent_step.h"
#include "features/config_option/widget/warp_license_agreement_modal.h"
#include "features/settings/widget/settings_slider_dialog.h"

#include <algorithm>

namespace zindle {

namespace config_option_section {

// The match is exact and case-sensitive: "warp" gives the WARP section, while "Warp" or an empty
// text gives nothing.
std::optional<ConfigOptionSection> fromQuery(const QString& text)
{
    if (text == QLatin1String("warp"))
        return ConfigOptionSection::warp;
    if (text == QLatin1String("fragment"))
        return ConfigOptionSection::fragment;
    return std::nullopt;
}

QString key(ConfigOptionSection section)
{
    // Anything but warp falls to the fragment key, so a third section needs its own case here and
    // in toString(). buildRows() puts these keys on the rows that start the sections.
    return section == ConfigOptionSection::warp ? QStringLiteral("warp-section-key")
                                                : QStringLiteral("fragment-section-key");
}

QString toString(ConfigOptionSection section)
{
    return section == ConfigOptionSection::warp ? QStringLiteral("ConfigOptionSection.warp")
                                                : QStringLiteral("ConfigOptionSection.fragment");
}

} // namespace config_option_section

namespace {

using Kind = ConfigOptionRow::Kind;

// A template because entries differ in their value and stored types; all it needs is name().
template <typename E> QString keyOf(const E& entry)
{
    return QString::fromStdString(entry.name());
}

std::optional<qint64> parseInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Empty text, letters and numbers too large for 64 bits all give nothing instead of 0, so a
    // failed parse cannot pass for a real zero. "8080" gives 8080.
    return ok ? std::optional(value) : std::nullopt;
}

// Makes a row whose value is edited through a ValuePreferenceWidget. The widget is copied into the
// callbacks, but its entry is a pointer, so the entry must live as long as the row, which here
// means the whole run.
template <typename T, typename P> ConfigOptionRow valueRow(ValuePreferenceWidget<T, P> w, QString titleKey)
{
    // The entry is dereferenced right here, so a widget without one must not be passed in.
    ConfigOptionRow row{.kind = Kind::value, .titleKey = titleKey, .entryKey = keyOf(*w.entry)};
    // Computed on each call from the container given, so the subtitle follows the current value
    // although the row itself is never rebuilt.
    row.subtitle = [w](ProviderContainer& c) { return w.subtitle(c); };
    row.tap = [w, titleKey](ProviderContainer& c, NotificationContext* context) {
        // The captured widget is const inside the lambda, so a copy takes the title. Looking the
        // title up at tap time makes it follow the language in use then.
        ValuePreferenceWidget<T, P> shown = w;
        shown.title = textByKey(titleKey);
        return shown.tap(c, context);
    };
    return row;
}

// The counterpart of valueRow() for a fixed set of choices. The same rules hold: the entry must be
// set and outlive the row, and the title is looked up on tap.
template <typename T, typename P> ConfigOptionRow choiceRow(ChoicePreferenceWidget<T, P> w, QString titleKey)
{
    ConfigOptionRow row{.kind = Kind::choice, .titleKey = titleKey, .entryKey = keyOf(*w.entry)};
    row.subtitle = [w](ProviderContainer& c) { return w.subtitle(c); };
    row.tap = [w, titleKey](ProviderContainer& c, NotificationContext* context) {
        ChoicePreferenceWidget<T, P> shown = w;
        shown.title = textByKey(titleKey);
        return shown.tap(c, context);
    };
    return row;
}

ConfigOptionRow switchRow(const ConfigOptions::Entry<bool>& entry, QString titleKey,
                          bool experimental = false)
{
    ConfigOptionRow row{
        .kind = Kind::toggle, .titleKey = titleKey, .experimental = experimental, .entryKey = keyOf(entry)};
    // Captures the entry's address, not its value, so each call reads the present setting.
    row.checked = [e = &entry](ProviderContainer& c) { return c.read(*e); };
    row.toggle = [e = &entry](ProviderContainer& c, bool value) {
        // Read for its effect, not its value: the option is read before its notifier is asked to
        // update. resetDirectDns(), generateBoth() and storeUrlTestInterval() keep the same order.
        c.read(*e);
        return c.notifier(*e).update(value);
    };
    return row;
}

ConfigOptionRow textRow(const ConfigOptions::Entry<QString>& entry, QString titleKey)
{
    return valueRow(ValuePreferenceWidget<QString>{.entry = &entry}, titleKey);
}

ConfigOptionRow portRow(const ConfigOptions::Entry<qint64>& entry, QString titleKey)
{
    // digitsOnly restricts the typing, isPort judges the number, and parseInteger turns the text
    // into the qint64 the entry holds.
    return valueRow(
        ValuePreferenceWidget<qint64>{
            .entry = &entry, .validator = isPort, .mapTo = parseInteger, .digitsOnly = true},
        titleKey);
}

// allowEmpty: the WARP noise ranges, whose empty range is "Not Set".
ConfigOptionRow rangeRow(const ConfigOptions::Entry<OptionalRange, QString>& entry, QString titleKey,
                         bool allowEmpty)
{
    // The subtitle and the edited text differ on purpose: with allowEmpty an empty range reads as
    // "Not Set" in the subtitle, while the editor gets format(), the plain form meant to go back
    // through tryParse(). The same flag decides whether an empty text is accepted as a range.
    ValuePreferenceWidget<OptionalRange, QString> w{
        .entry = &entry,
        .presentSubtitle
        = [allowEmpty](const OptionalRange& r) { return allowEmpty ? r.present() : r.format(); },
        .presentValue = [](const OptionalRange& r) { return std::optional(r.format()); },
        .mapTo = [allowEmpty](const QString& text) { return OptionalRange::tryParse(text, allowEmpty); }};
    return valueRow(w, titleKey);
}

ConfigOptionRow plain(Kind kind, QString titleKey = {}, bool experimental = false)
{
    // Such a row has no entry and no callbacks. Callers that need a tap, a subtitle or a view key
    // add them to the returned row, as the generate and interval rows do.
    return ConfigOptionRow{.kind = kind, .titleKey = std::move(titleKey), .experimental = experimental};
}

QString domainStrategyLabel(const DomainStrategy& s)
{
    // auto_ carries an underscore because auto is a C++ keyword; the label is written out here,
    // while the other strategies show their key.
    return s == DomainStrategy::auto_ ? QStringLiteral("auto") : config_enums::key(s);
}

QCoro::Task<> resetDirectDns(ProviderContainer* container)
{
    container->read(ConfigOptions::directDnsAddress);
    // Resetting also discards an address the user typed in, so changing the region replaces it
    // with the default.
    co_await container->notifier(ConfigOptions::directDnsAddress).reset();
}

QCoro::Task<> editInterval(ProviderContainer* container, NotificationContext* context)
{
    // The dialog is a local of the coroutine, so it stays alive while show() is awaited.
    const SettingsSliderDialog dialog = urlTestIntervalDialog(*container);
    const std::optional<double> value = co_await dialog.show(context);
    // An empty result is passed on as it is, since the storing step ignores it.
    co_await storeUrlTestInterval(container, value);
}

QCoro::Task<> generateBoth(ProviderContainer* container)
{
    container->read(warpOptionNotifierProvider);
    // One after the other, because a generation that finds another one running returns at once;
    // started together, the second set would be skipped. A failure of the first ends up in the
    // state and is not thrown, so the second still runs, and the state finally shows the second
    // outcome.
    co_await container->notifier(warpOptionNotifierProvider).generateWarpConfig();
    co_await container->notifier(warpOptionNotifierProvider).generateWarp2Config();
}

std::vector<ConfigOptionRow> buildRows()
{
    using CO = ConfigOptions;
    std::vector<ConfigOptionRow> rows;
    rows.push_back(plain(Kind::tip, QStringLiteral("settings.experimentalMsg")));
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<LogLevel, QString>{
            .entry = &CO::logLevel,
            .choices = log_level::choices(),
            .present = [](const LogLevel& l) { return log_level::name(l).toUpper(); }},
        QStringLiteral("config.logLevel")));
    rows.push_back(plain(Kind::divider));
    rows.push_back(plain(Kind::heading, QStringLiteral("config.section.route")));
    // The choices are written out, so a region added to the enum is offered only once it is listed
    // here.
    rows.push_back(choiceRow(ChoicePreferenceWidget<Region, QString>{
                                 .entry = &CO::region,
                                 .choices = {Region::ir, Region::cn, Region::ru, Region::af, Region::id,
                                             Region::tr, Region::br, Region::other},
                                 .present = [](const Region& r) { return present(r); },
                                 // The direct DNS default depends on the region.
                                 .onChanged = [](ProviderContainer* c, Region) { return resetDirectDns(c); }},
                             QStringLiteral("settings.general.region")));
    // The last argument marks the option as experimental, which title() turns into a suffix.
    rows.push_back(switchRow(CO::blockAds, QStringLiteral("config.blockAds"), true));
    rows.push_back(switchRow(CO::bypassLan, QStringLiteral("config.bypassLan"), true));
    rows.push_back(switchRow(CO::resolveDestination, QStringLiteral("config.resolveDestination")));
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<IPv6Mode, QString>{
            .entry = &CO::ipv6Mode,
            .choices = {IPv6Mode::disable, IPv6Mode::enable, IPv6Mode::prefer, IPv6Mode::only},
            .present = [](const IPv6Mode& m) { return config_enums::present(m); }},
        QStringLiteral("config.ipv6Mode")));
    rows.push_back(plain(Kind::divider));
    rows.push_back(plain(Kind::heading, QStringLiteral("config.section.dns")));
    // One list serves both the remote and the direct strategy, so the two rows offer the same
    // choices in the same order.
    const QList<DomainStrategy> strategies{DomainStrategy::auto_, DomainStrategy::preferIpv6,
                                           DomainStrategy::preferIpv4, DomainStrategy::ipv4Only,
                                           DomainStrategy::ipv6Only};
    rows.push_back(textRow(CO::remoteDnsAddress, QStringLiteral("config.remoteDnsAddress")));
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<DomainStrategy, QString>{
            .entry = &CO::remoteDnsDomainStrategy, .choices = strategies, .present = domainStrategyLabel},
        QStringLiteral("config.remoteDnsDomainStrategy")));
    rows.push_back(textRow(CO::directDnsAddress, QStringLiteral("config.directDnsAddress")));
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<DomainStrategy, QString>{
            .entry = &CO::directDnsDomainStrategy, .choices = strategies, .present = domainStrategyLabel},
        QStringLiteral("config.directDnsDomainStrategy")));
    rows.push_back(switchRow(CO::enableDnsRouting, QStringLiteral("config.enableDnsRouting")));
    rows.push_back(plain(Kind::divider));
    rows.push_back(plain(Kind::heading, QStringLiteral("config.section.inbound")));
    // The choices come from the platform's offered modes, so the virtual interface modes do not
    // appear here. They are fetched once, when the rows are built.
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<ServiceMode, QString>{
            .entry = &CO::serviceMode,
            .choices = service_mode::choicesFor(),
            .present = [](const ServiceMode& m) { return service_mode::present(m); }},
        QStringLiteral("config.serviceMode")));
    rows.push_back(switchRow(CO::strictRoute, QStringLiteral("config.strictRoute")));
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<TunImplementation, QString>{
            .entry = &CO::tunImplementation,
            .choices = {TunImplementation::mixed, TunImplementation::system, TunImplementation::gvisor},
            .present = [](const TunImplementation& t) { return config_enums::name(t); }},
        QStringLiteral("config.tunImplementation")));
    rows.push_back(portRow(CO::mixedPort, QStringLiteral("config.mixedPort")));
    rows.push_back(portRow(CO::tproxyPort, QStringLiteral("config.tproxyPort")));
    rows.push_back(portRow(CO::localDnsPort, QStringLiteral("config.localDnsPort")));
    rows.push_back(
        switchRow(CO::allowConnectionFromLan, QStringLiteral("config.allowConnectionFromLan"), true));
    rows.push_back(plain(Kind::divider));
    ConfigOptionRow tls = plain(Kind::heading, QStringLiteral("config.section.tlsTricks"), true);
    // The fragment section's key sits on its heading, while the WARP key sits on the switch below
    // the WARP heading.
    tls.viewKey = config_option_section::key(ConfigOptionSection::fragment);
    rows.push_back(tls);
    rows.push_back(switchRow(CO::enableTlsFragment, QStringLiteral("config.enableTlsFragment")));
    // The three TLS ranges pass false, so an empty text is not accepted as a range for them,
    // unlike for the WARP noise ranges.
    rows.push_back(rangeRow(CO::tlsFragmentSize, QStringLiteral("config.tlsFragmentSize"), false));
    rows.push_back(rangeRow(CO::tlsFragmentSleep, QStringLiteral("config.tlsFragmentSleep"), false));
    rows.push_back(switchRow(CO::enableTlsMixedSniCase, QStringLiteral("config.enableTlsMixedSniCase")));
    rows.push_back(switchRow(CO::enableTlsPadding, QStringLiteral("config.enableTlsPadding")));
    rows.push_back(rangeRow(CO::tlsPaddingSize, QStringLiteral("config.tlsPaddingSize"), false));
    rows.push_back(plain(Kind::divider));
    rows.push_back(plain(Kind::heading, QStringLiteral("config.section.warp"), true));

    // The WARP block.
    const std::size_t warpStart = rows.size();
    ConfigOptionRow warpSwitch = switchRow(CO::enableWarp, QStringLiteral("config.enableWarp"));
    warpSwitch.viewKey = config_option_section::key(ConfigOptionSection::warp);
    // Replaces the toggle made by switchRow(), so that a change goes through the consent step
    // instead of straight to the entry. The agreement is handed over as a callback, which looks up
    // the root context when it is called and not when the rows are built. The checked state still
    // reads enableWarp.
    warpSwitch.toggle = [](ProviderContainer& c, bool value) {
        return warpConsentStep(c, value, [] {
            return WarpLicenseAgreementModal::show(RootScaffold::stateKey().currentContext());
        });
    };
    rows.push_back(warpSwitch);
    // An action and not an option, so it has no entry key; its tap fills the entries of both
    // account sets.
    ConfigOptionRow generate = plain(Kind::plain, QStringLiteral("config.generateWarpConfig"));
    generate.tap = [](ProviderContainer& c, NotificationContext*) { return generateBoth(&c); };
    rows.push_back(generate);
    rows.push_back(choiceRow(
        ChoicePreferenceWidget<WarpDetourMode, QString>{
            .entry = &CO::warpDetourMode,
            .choices = {WarpDetourMode::proxyOverWarp, WarpDetourMode::warpOverProxy},
            .present = [](const WarpDetourMode& m) { return config_enums::present(m); }},
        QStringLiteral("config.warpDetourMode")));
    rows.push_back(valueRow(ValuePreferenceWidget<QString>{.entry = &CO::warpLicenseKey,
                                                           .presentSubtitle =
                                                               [](const QString& key) {
                                                                   // An empty key would leave the subtitle blank, so a
                                                                   // localized "not set" text stands in; the stored
                                                                   // value stays empty.
                                                                   return key.isEmpty()
                                                                       ? textByKey(
                                                                           QStringLiteral("general.notSet"))
                                                                       : key;
                                                               }},
                            QStringLiteral("config.warpLicenseKey")));
    rows.push_back(textRow(CO::warpCleanIp, QStringLiteral("config.warpCleanIp")));
    rows.push_back(portRow(CO::warpPort, QStringLiteral("config.warpPort")));
    rows.push_back(rangeRow(CO::warpNoise, QStringLiteral("config.warpNoise"), true));
    rows.push_back(textRow(CO::warpNoiseMode, QStringLiteral("config.warpNoiseMode")));
    rows.push_back(rangeRow(CO::warpNoiseSize, QStringLiteral("config.warpNoiseSize"), true));
    rows.push_back(rangeRow(CO::warpNoiseDelay, QStringLiteral("config.warpNoiseDelay"), true));
    // warpStart was taken after the WARP heading was added, so the heading stays unmarked. With
    // the rows above it is 35, and the loop marks the ten rows 35 to 44, from the switch to the
    // noise delay. A row belonging to the block has to be added before this loop, and one outside
    // it after.
    for (std::size_t i = warpStart; i < rows.size(); ++i)
        rows[i].warpBlock = true;

    rows.push_back(plain(Kind::divider));
    rows.push_back(plain(Kind::heading, QStringLiteral("config.section.misc")));
    rows.push_back(textRow(CO::connectionTestUrl, QStringLiteral("config.connectionTestUrl")));
    // Put together by hand because the interval is a duration picked on a slider, which neither
    // valueRow() nor choiceRow() covers. The entry key is therefore set here as well.
    ConfigOptionRow interval = plain(Kind::plain, QStringLiteral("config.urlTestInterval"));
    interval.entryKey = keyOf(CO::urlTestInterval);
    // The cast drops fractions of a second, so 90.5 seconds are shown as 90 seconds.
    interval.subtitle = [](ProviderContainer& c) {
        return approximateDuration(
            std::chrono::duration_cast<std::chrono::seconds>(c.read(CO::urlTestInterval)));
    };
    interval.tap
        = [](ProviderContainer& c, NotificationContext* context) { return editInterval(&c, context); };
    rows.push_back(interval);
    rows.push_back(portRow(CO::clashApiPort, QStringLiteral("config.clashApiPort")));
    ConfigOptionRow xray = switchRow(CO::useXrayCoreWhenPossible,
                                     QStringLiteral("config.useXrayCoreWhenPossible.Label"), true);
    // A fixed description looked up by key, in contrast to the subtitle callbacks, which show the
    // current value.
    xray.subtitleKey = QStringLiteral("config.useXrayCoreWhenPossible.Description");
    rows.push_back(xray);
    return rows;
}

} // namespace

SettingsSliderDialog urlTestIntervalDialog(ProviderContainer& container)
{
    // The cast cuts to whole minutes: 90 seconds open the slider at 1, and three hours, 180
    // minutes, are held to 60. The stored interval is left as it is until a value is stored or the
    // reset is used.
    const auto minutes
        = std::chrono::duration_cast<std::chrono::minutes>(container.read(ConfigOptions::urlTestInterval))
              .count();
    return SettingsSliderDialog{
        .title = textByKey(QStringLiteral("config.urlTestInterval")),
        .initialValue = double(std::clamp<qint64>(minutes, 0, 60)),
        .onReset = ValuePreferenceWidget<std::chrono::microseconds, qint64>::resetAction(
            container, &ConfigOptions::urlTestInterval),
        .min = 1,
        .max = 60,
        .divisions = 60,
        .present = [](double value) { return approximateDuration(std::chrono::minutes(qint64(value))); }};
}

QCoro::Task<> storeUrlTestInterval(ProviderContainer* container, std::optional<double> minutes)
{
    // No value means nothing was chosen, and the stored interval stays untouched.
    if (!minutes)
        co_return;
    container->read(ConfigOptions::urlTestInterval);
    // The cut to whole minutes matches the one in the dialog's present callback, so the text shown
    // while sliding is what gets stored: 12.7 reads and is stored as 12 minutes. Change both
    // together.
    co_await container->notifier(ConfigOptions::urlTestInterval)
        .update(std::chrono::minutes(qint64(*minutes)));
}

QString ConfigOptionRow::title() const
{
    // Dividers have no title key; they get an empty title without a lookup.
    if (titleKey.isEmpty())
        return {};
    const QString text = textByKey(titleKey);
    if (!experimental)
        return text;
    // The suffix is looked up as well, so both parts are in the same language, in the form "title
    // (experimental)".
    return text + QStringLiteral(" (") + textByKey(QStringLiteral("settings.experimental"))
        + QLatin1Char(')');
}

const std::vector<ConfigOptionRow>& configOptionRows()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference and to pointers into the list. A change of language needs no rebuild, as the rows
    // store title keys.
    static const std::vector<ConfigOptionRow> rows = buildRows();
    return rows;
}

bool warpBlockActive(ProviderContainer& container)
{
    // Both conditions are needed: with enableWarp stored as true but no consent given, the block
    // is not active. Without consent the switch is not even read.
    return container.read(warpOptionNotifierProvider).consentGiven
        && container.read(ConfigOptions::enableWarp);
}

} // namespace zindle
