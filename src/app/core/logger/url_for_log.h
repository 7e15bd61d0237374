#pragma once

#include <QString>

namespace zindle {

// A URL or link as log lines and analytics events show it: scheme, host and port only, with "/***" where
// more followed. Subscription URLs and the links that carry them hold the account's token in their path,
// query or user information, and app.log ends up attached to support tickets. Without a host only the scheme
// shows.
QString urlForLog(const QString& url);

} // namespace zindle
