#include "app/dialog_filters.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "readers/layout.h"
#include "readers/layout_sources.h"

namespace kavix {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The dialog's patterns for the names a layout claims: "*.wad" for an extension, "*NAME" for a
// whole file name (as the built-in choices write them).
std::vector<std::string> PatternsOf(const DetectionRule& rule) {
  std::vector<std::string> patterns;
  for (const std::string& text : rule.texts)
    patterns.push_back(rule.byExtension ? "*." + Lower(text) : "*" + text);
  return patterns;
}

}  // namespace

std::string ArchiveFilter() {
  const std::string_view builtIn = kArchiveFilter;
  // "All Supported Files|<patterns>|<the other choices>All Files (*.*)|*.*|"
  const std::size_t allEnd = builtIn.find('|', builtIn.find('|') + 1);
  const std::string_view anyFile = "All Files (*.*)|*.*|";
  std::string all(builtIn.substr(0, allEnd));
  std::string choices(builtIn.substr(allEnd + 1, builtIn.size() - allEnd - 1 - anyFile.size()));
  std::vector<std::string> covered;  // the patterns "All Supported Files" holds, in lower case
  for (std::size_t from = all.find('|') + 1; from <= all.size();) {
    const std::size_t end = std::min(all.find(';', from), all.size());
    covered.push_back(Lower(all.substr(from, end - from)));
    from = end + 1;
  }
  // The layouts the built-in choices do not stand for: the user's, and the shipped ones tried
  // after the built-in layouts (those that replace a built-in reader keep its choice).
  std::vector<KnownLayout> described = UserLayouts();
  for (const KnownLayout& shipped : ShippedAfterBuiltIns()) described.push_back(shipped);
  // "*new-data.pak" is a name "*data.pak" already matches.
  const auto isCovered = [&](const std::string& pattern) {
    return std::any_of(covered.begin(), covered.end(), [&](const std::string& c) {
      return c.size() > 1 && c[0] == '*' && c.find_first_of("*?", 1) == std::string::npos &&
             pattern.size() >= c.size() - 1 &&
             pattern.compare(pattern.size() - (c.size() - 1), c.size() - 1, c, 1) == 0;
    });
  };
  for (const KnownLayout& known : described) {
    std::string patterns;
    for (const std::string& pattern : PatternsOf(known.layout->detection)) {
      if (isCovered(Lower(pattern))) continue;
      covered.push_back(Lower(pattern));
      patterns += (patterns.empty() ? "" : ";") + pattern;
    }
    if (patterns.empty()) continue;
    all += ";" + patterns;
    choices += std::string(known.layout->name) + " (" + patterns + ")|" + patterns + "|";
  }
  return all + "|" + choices + std::string(anyFile);
}

}  // namespace kavix
