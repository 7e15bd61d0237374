/*
 * Holds the display rules of a profile tile as functions without state: subscription figures
 * become texts, a usage ratio becomes a colour pair, and a profile becomes its menu. The results
 * depend on the arguments and the localized texts, and the current time is passed in by the
 * caller. The keys given to menu entries are the ones the tile model later searches for to run an
 * action.
 */
#include "features/profile/overview/profile_tile_rules.h"

#include "core/localization/text_lookup.h"
#include "core/utils/byte_formatter.h"

#include <chrono>

namespace zindle {

RemainingText ProfileSubscriptionInfo::remainingText(const SubscriptionInfo& info, const QDateTime& now)
{
    // Expiry is tested first, so a subscription that is both expired and used up reads as expired.
    if (info.isExpired(now))
        return {textByKey(QStringLiteral("profile.subscription.expired")), true};
    if (info.ratio() >= 1)
        return {textByKey(QStringLiteral("profile.subscription.noTraffic")), true};
    // The cast drops the part day: 47 hours left gives 1, and 23 hours gives 0. A count of 365 is
    // still shown as a number, 366 becomes the infinity sign.
    const auto days = std::chrono::duration_cast<std::chrono::days>(info.remaining(now)).count();
    const QString duration = days > 365 ? QStringLiteral("∞") : QString::number(days);
    return {textByKey(QStringLiteral("profile.subscription.remainingDuration"), {{u"duration"_qs, duration}}),
            false};
}

QString ProfileSubscriptionInfo::consumedText(const SubscriptionInfo& info)
{
    // A total exactly at the limit is still shown in figures.
    if (info.total > largestShownTotal)
        return QStringLiteral("∞ GiB");
    return ByteFormatter::sizeOf(info.upload + info.download, info.total);
}

QString ProfileSubscriptionInfo::consumedSemanticLabel(const SubscriptionInfo& info)
{
    return textByKey(QStringLiteral("profile.subscription.remainingTrafficSemanticLabel"),
                     {{u"consumed"_qs, ByteFormatter::sizeGB(info.upload + info.download)},
                      {u"total"_qs, ByteFormatter::sizeGB(info.total)}});
}

RemainingTrafficIndicator::Gradient RemainingTrafficIndicator::gradient(double ratio)
{
    // Written so that NaN falls through to the last pair.
    if (ratio < 0.25)
        return {QColor::fromRgba(0xFF5DCDFB), QColor::fromRgba(0xFF3192F8)};
    // Each bound belongs to the band above it: 0.25 gets this pair, 0.65 the last one, as does a
    // ratio above 1.
    if (ratio < 0.65)
        return {QColor::fromRgba(0xFFCDC740), QColor::fromRgba(0xFF627320)};
    return {QColor::fromRgba(0xFFF15251), QColor::fromRgba(0xFF8B1E24)};
}

QList<ProfileMenuEntry> profileMenuEntries(const ProfileEntity& profile)
{
    using Action = ProfileMenuEntry::Action;
    // Leaves children empty, which marks the entry as one that trigger can run.
    const auto entry = [](Action action, const char* key, const char* textKey) {
        return ProfileMenuEntry{
            action, QString::fromLatin1(key), textByKey(QString::fromLatin1(textKey)), {}};
    };
    const bool remote = profile.isRemote();
    QList<ProfileMenuEntry> share;
    // Both entries need a subscription link, so a local profile's share menu holds the
    // configuration export alone.
    if (remote) {
        share << entry(Action::copyLink, "copyLink", "profile.share.exportSubLinkToClipboard");
        share << entry(Action::qrCode, "qrCode", "profile.share.subLinkQrCode");
    }
    share << entry(Action::exportConfig, "exportConfig", "profile.share.exportConfigToClipboard");

    QList<ProfileMenuEntry> entries;
    if (remote)
        entries << entry(Action::update, "update", "profile.update.buttonTxt");
    ProfileMenuEntry shareEntry = entry(Action::share, "share", "profile.share.buttonText");
    shareEntry.children = share;
    entries << shareEntry;
    entries << entry(Action::edit, "edit", "profile.edit.buttonTxt");
    // The key is "delete" while the action is named remove, since delete is a C++ keyword.
    entries << entry(Action::remove, "delete", "profile.delete.buttonTxt");
    return entries;
}

QString profileNameSemanticLabel(const QString& name, bool active)
{
    return textByKey(active ? QStringLiteral("profile.activeProfileNameSemanticLabel")
                            : QStringLiteral("profile.nonActiveProfileBtnSemanticLabel"),
                     {{u"name"_qs, name}});
}

} // namespace zindle
