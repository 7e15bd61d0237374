/*
 * Feeds the options page by turning the fixed row list into one variant map per row, and sends
 * taps and switches back to that list by index. Each listener calls refreshRows, which rebuilds
 * the maps from the container's current values and hands them to m_rows. The maps keep the order
 * of configOptionRows(), so an index from the view is used directly on that list. The menu's
 * actions go through the option notifier and run as tasks of the view model.
 */
#include "features/config_option/overview/config_options_page_model.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/config_option_notifier.h"
#include "features/config_option/notifier/warp_option_notifier.h"

#include <QVariantMap>
#include <algorithm>

namespace zindle {

namespace {

// Gives the text of the kind role. A toggle is called "switch" here, so the view has to match
// these texts and not the enumerator names; a value outside the cases ends in the empty string.
QString kindName(ConfigOptionRow::Kind kind)
{
    using Kind = ConfigOptionRow::Kind;
    switch (kind) {
    case Kind::tip:
        return QStringLiteral("tip");
    case Kind::choice:
        return QStringLiteral("choice");
    case Kind::toggle:
        return QStringLiteral("switch");
    case Kind::value:
        return QStringLiteral("value");
    case Kind::divider:
        return QStringLiteral("divider");
    case Kind::heading:
        return QStringLiteral("heading");
    case Kind::plain:
        return QStringLiteral("plain");
    }
    return {};
}

// May be null. importOptions stops in that case, while tap passes the pointer on to the row's
// editor.
NotificationContext* rootContext()
{
    return RootScaffold::stateKey().currentContext();
}

} // namespace

ConfigOptionsPageModel::ConfigOptionsPageModel(QObject* parent)
    : ViewModel(parent)
    , m_rows(new RowListModel({"kind", "title", "subtitle", "subtitleError", "progress", "checked", "usable",
                               "viewKey", "editable"},
                              "kind", this))
{
    // Without a container nothing is listened to and no rows are built.
    if (hasContainer())
        watch();
}

ConfigOptionsPageModel::ConfigOptionsPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
    , m_rows(new RowListModel({"kind", "title", "subtitle", "subtitleError", "progress", "checked", "usable",
                               "viewKey", "editable"},
                              "kind", this))
{
    watch();
}

void ConfigOptionsPageModel::watch()
{
    // The record follows every entry, so each change of any of them reaches the rows.
    listen(ConfigOptions::singboxConfigOptions, [this](const SingboxConfigOption&) { refreshRows(); });
    // Titles, subtitles and choice names are texts of the current locale.
    listen(translationsProvider, [this](const std::shared_ptr<const Translations>&) { refreshRows(); });
    listen(
        warpOptionNotifierProvider, [this](const WarpOptions& next) { onWarpOptions(next); }, true);
}

// The generation report: each completed generation with a log shows it (changes only, not the first value).
void ConfigOptionsPageModel::onWarpOptions(const WarpOptions& next)
{
    // The new value is stored before anything else, so the next call compares against it even when
    // this one returns early. refreshRows reads the provider itself and does not use m_warp.
    const std::optional<WarpOptions> before = std::exchange(m_warp, next);
    refreshRows();
    // m_warp is empty on the first call, so a log that already existed when the page opened is not
    // reported. A value equal to the last one opens nothing either.
    if (!before || *before == next)
        return;
    // done() is null unless the generation has completed, so running and failed states stop here
    // and show only in their row.
    const WarpOptions::Done* done = next.done();
    if (!done || done->log.isEmpty())
        return;
    CustomAlertDialog{textByKey(QStringLiteral("config.warpConfigGenerated")), done->log}.open(rootContext());
}

void ConfigOptionsPageModel::setSection(const QString& section)
{
    // Setting the same text again emits nothing, so bindings on section and sectionKey are not run
    // a second time.
    if (section == m_section)
        return;
    m_section = section;
    emit sectionChanged();
}

QString ConfigOptionsPageModel::sectionKey() const
{
    // "warp" gives "warp-section-key"; a text such as "dns" names no section and gives an empty
    // key.
    const auto value = sectionValue();
    return value ? config_option_section::key(*value) : QString();
}

void ConfigOptionsPageModel::refreshRows()
{
    QList<QVariantMap> out;
    if (!hasContainer())
        return;
    ProviderContainer& c = container();
    // Both WARP states are read once before the loop, so the rows of one refresh agree with each
    // other.
    const bool active = warpBlockActive(c);
    const WarpOptions warp = c.read(warpOptionNotifierProvider);
    for (const ConfigOptionRow& row : configOptionRows()) {
        // The WARP switch is always usable; the rest of its block only while the block is active.
        const bool enabled = !row.warpBlock
            || row.viewKey == config_option_section::key(ConfigOptionSection::warp) || active;
        QString subtitle = row.subtitle ? row.subtitle(c) : QString();
        // A fixed subtitle key wins over the computed subtitle when a row has both.
        if (!row.subtitleKey.isEmpty())
            subtitle = textByKey(row.subtitleKey);
        // The generate row is recognised by its title key. Changing that key in the row list
        // without changing it here would drop its error text and its progress.
        const bool generateRow = row.titleKey == QLatin1String("config.generateWarpConfig");
        bool subtitleError = false;
        // The error replaces whatever subtitle was chosen above, but only while the block is
        // active; an inactive block keeps the normal text even after a failure.
        if (generateRow && active && warp.failed()) {
            subtitle = textByKey(QStringLiteral("config.missingWarpConfig"));
            subtitleError = true;
        }
        // The map's keys must match the role names passed to RowListModel in both constructors.
        // usable and editable are independent: a row can have an editor and still be disabled.
        out << QVariantMap{{QStringLiteral("kind"), kindName(row.kind)},
                           {QStringLiteral("title"), row.title()},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("subtitleError"), subtitleError},
                           {QStringLiteral("progress"), generateRow && active && warp.inProgress()},
                           {QStringLiteral("checked"), row.checked ? row.checked(c) : false},
                           {QStringLiteral("usable"), enabled},
                           {QStringLiteral("viewKey"), row.viewKey},
                           {QStringLiteral("editable"), bool(row.tap)}};
    }
    m_rows->setRows(out);
    // Emitted after setRows, so a handler already finds the new rows.
    emit rowsChanged();
}

void ConfigOptionsPageModel::tap(int index)
{
    const auto& rows = configOptionRows();
    if (index < 0 || index >= int(rows.size()) || !rows[index].tap)
        return;
    // Checked against the current state, because the usable role is only a snapshot from the last
    // refresh. Unlike refreshRows, this test makes no exception for the WARP switch's row, which
    // is worked through toggle.
    if (rows[index].warpBlock && !warpBlockActive(container()))
        return;
    run(rows[index].tap(container(), rootContext()));
}

void ConfigOptionsPageModel::toggle(int index, bool value)
{
    // A row without a toggle function is ignored, as is an index outside the list. The WARP switch
    // must get through while its block is inactive, since turning it on is part of what activates
    // the block.
    const auto& rows = configOptionRows();
    if (index < 0 || index >= int(rows.size()) || !rows[index].toggle)
        return;
    run(rows[index].toggle(container(), value));
}

qreal ConfigOptionsPageModel::scrollTarget(qreal offset, qreal itemTop, qreal topInset, qreal maxOffset) const
{
    // With offset 200, itemTop 300 and topInset 24 the target is 200 + 300 - 24 - 56 = 420; a
    // maxOffset of 400 limits it to 400. The inner max turns a negative maxOffset into 0, because
    // std::clamp needs a lower bound that is not above the upper one.
    return std::clamp(offset + itemTop - topInset - appBarHeight, qreal(0), std::max(qreal(0), maxOffset));
}

void ConfigOptionsPageModel::copyOptions(bool includePrivate)
{
    container().read(configOptionNotifierProvider);
    // The argument is negated: includePrivate true calls the export with false.
    run(container().notifier(configOptionNotifierProvider).exportJsonToClipboard(!includePrivate),
        [this](bool done) {
            // Only a true result shows the toast; a false one leaves this method silent.
            if (done)
                container()
                    .read(inAppNotificationControllerProvider)
                    ->showSuccessToast(textByKey(QStringLiteral("general.clipboardExportSuccessMsg")));
        });
}

void ConfigOptionsPageModel::importOptions()
{
    NotificationContext* context = rootContext();
    // Without a context there is nowhere to ask, so nothing is imported.
    if (!context)
        return;
    run(showConfirmationDialog(context, textByKey(QStringLiteral("settings.importOptions")),
                               textByKey(QStringLiteral("settings.importOptionsMsg"))),
        [this](bool confirmed) {
            // Runs once the question has been answered. Declining leaves the options as they are;
            // agreeing starts the import as a second task.
            if (!confirmed)
                return;
            container().read(configOptionNotifierProvider);
            run(container().notifier(configOptionNotifierProvider).importFromClipboard());
        });
}

void ConfigOptionsPageModel::resetOptions()
{
    container().read(configOptionNotifierProvider);
    run(container().notifier(configOptionNotifierProvider).resetOption());
}

} // namespace zindle
