#pragma once

#include <QString>

namespace zindle {

// A URL as log lines and analytics events show it: scheme, host and port only, and "/***" when more followed.
// Subscription URLs carry the account's token in their path, query or user information.
QString urlForLog(const QString& url);

} // namespace zindle
