#pragma once

#include <QString>

namespace zindle {

// The window shown when start-up failed: the error text and a Quit button that ends the process with
// status 1.
class FatalErrorWindow
{
public:
    static void show(const QString& errorText);
    static constexpr int exitCode = 1;
};

} // namespace zindle
