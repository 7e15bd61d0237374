#pragma once

#include "features/profile/model/profile_entity.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

namespace zindle {

// The right-hand text of a subscription's figures row, and whether it takes the error colour.
struct RemainingText
{
    QString text;
    bool isError = false;

    bool operator==(const RemainingText&) const = default;
};

// The figures row under a remote profile's traffic bar.
struct ProfileSubscriptionInfo
{
    ProfileSubscriptionInfo() = delete;

    // Totals above this show as unlimited.
    static constexpr qint64 largestShownTotal = qint64(10) << 40;

    static RemainingText remainingText(const SubscriptionInfo& info, const QDateTime& now);
    // The used and total sizes, or "∞ GiB" for a total above 10 TiB.
    static QString consumedText(const SubscriptionInfo& info);
    static QString consumedSemanticLabel(const SubscriptionInfo& info);
};

// The traffic bar's two gradient colours by the used share.
struct RemainingTrafficIndicator
{
    RemainingTrafficIndicator() = delete;

    struct Gradient
    {
        QColor from;
        QColor to;
        bool operator==(const Gradient&) const = default;
    };
    // A ratio that is not a number takes the last colours.
    static Gradient gradient(double ratio);
};

// The entries of a profile's menu; sub-entries open a submenu.
struct ProfileMenuEntry
{
    enum class Action { update, share, copyLink, qrCode, exportConfig, edit, remove };

    Action action;
    QString key;
    QString title;
    QList<ProfileMenuEntry> children;
};

QList<ProfileMenuEntry> profileMenuEntries(const ProfileEntity& profile);

// The accessibility label of a tile's name.
QString profileNameSemanticLabel(const QString& name, bool active);

} // namespace zindle
