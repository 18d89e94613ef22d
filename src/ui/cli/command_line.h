// The `kavix` command line: each command does what the window does for the same clicks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavix {

// Exit status: 0 when no message box was shown, 1 when one was, 2 for a usage error.
int RunCommandLine(int argc, char** argv);

// "1,3,5-9" as 1-based row positions; nothing when the text is not such a list.
std::optional<std::vector<int>> ParseRowList(const std::string& text);

// A text for one TAB-separated field: control characters show as "?".
std::string PrintableText(const std::string& text);

}  // namespace kavix
