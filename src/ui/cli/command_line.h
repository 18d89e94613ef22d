// The `kavix` command line: each command does what the window does for the same clicks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavix {

// Exit status: 0 when no message box was shown, 1 when one was, 2 for a usage error.
int RunCommandLine(int argc, char** argv);

// One part of a row list, "5-9" or "3": 1-based row positions from `first` to `last`.
struct RowRange {
  int first;
  int last;
};

// "1,3,5-9" as its ranges, in the order given and not expanded, so that a long range costs no
// more than a short one; nothing when the text is not such a list.
std::optional<std::vector<RowRange>> ParseRowList(const std::string& text);

}  // namespace kavix
