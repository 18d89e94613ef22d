/*
 * Gathers the layouts that come from descriptions, the ones compiled into the program and the
 * user's *.toml files, and hands them out as pointers that last as long as the program. Each
 * description that parses becomes a DescribedLayout kept in a locked deque, and the two sets are
 * each built once, on first use, in a function-local static. A shipped description whose file
 * Layouts() names takes that built-in slot; the rest, and the user's, are tried in their own
 * places, and AllLayouts puts all three groups in the order detection uses.
 */
#include "readers/layout_sources.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "readers/described_layout.h"
#include "readers/layout_registry.h"

namespace kavix {

namespace {

// Described layouts are never let go: sessions hold plain pointers to their layouts.
std::deque<std::unique_ptr<DescribedLayout>>& Kept() {
  static std::deque<std::unique_ptr<DescribedLayout>> kept;
  return kept;
}
std::mutex& KeptLock() {
  static std::mutex lock;
  return lock;
}

// Each DescribedLayout sits behind its own unique_ptr and is never erased, so the pointer returned
// stays valid however many are kept after it; the lock makes concurrent loads push one at a time.
const Layout* Keep(LayoutDescription description) {
  const std::lock_guard<std::mutex> hold(KeptLock());
  Kept().push_back(std::make_unique<DescribedLayout>(std::move(description)));
  return &Kept().back()->Get();
}

// On failure `error` gets the parser's message, which already carries fileName with line and
// column, and nothing is kept.
const Layout* FromText(std::string_view text, const std::string& fileName, std::string& error) {
  DescriptionResult parsed = ParseLayoutDescription(text, fileName);
  if (!parsed.description) {
    error = parsed.error;
    return nullptr;
  }
  return Keep(std::move(*parsed.description));
}

struct UserFound {
  std::vector<KnownLayout> layouts;
  std::vector<std::string> problems;
};

const UserFound& User() {
  static const UserFound found = [] {
    UserFound f;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty there is no folder to look in: no layouts and no problems.
    if (!home || !*home) return f;
    const std::filesystem::path folder =
        std::filesystem::path(home) / ".config" / "kavix" / "layouts";
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A missing or unreadable folder sets ec and ends the walk with what was found so far; only
    // the exact extension ".toml" counts.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".toml") files.push_back(it->path());
    // Directory order is unspecified, so sorting the paths gives the file-name order the callers
    // rely on.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      std::string error;
      if (const Layout* layout = LoadLayoutFile(path, error))
        f.layouts.push_back({layout, path.string()});
      else
        f.problems.push_back(error);
    }
    return f;
  }();
  return found;
}

struct Shipped {
  std::vector<KnownLayout> layouts;
  std::vector<std::string_view> files;  // each layout's file in layouts/
};

const Shipped& ShippedFound() {
  static const Shipped shipped = [] {
    Shipped out;
    for (std::size_t i = 0; i < kShippedLayoutCount; ++i) {
      std::string error;
      const ShippedText& s = kShippedLayoutTexts[i];
      // The shipped descriptions are checked by the tests; one that fails is left out.
      if (const Layout* layout = FromText(s.text, std::string("layouts/") + s.file, error)) {
        // `files` grows in step with `layouts`, so index i names the same description in both,
        // which ShippedLayout relies on.
        out.layouts.push_back({layout, "shipped"});
        out.files.emplace_back(s.file);
      }
    }
    return out;
  }();
  return shipped;
}

// Compares pointers with Layouts(); ShippedFound never calls Layouts(), so Layouts() asking for a
// shipped layout while it builds does not recurse.
bool TakesBuiltInPlace(const Layout* layout) {
  const auto& order = Layouts();
  return std::find(order.begin(), order.end(), layout) != order.end();
}

}  // namespace

const std::vector<KnownLayout>& ShippedLayouts() {
  return ShippedFound().layouts;
}

const Layout* ShippedLayout(std::string_view file) {
  const Shipped& shipped = ShippedFound();
  for (std::size_t i = 0; i < shipped.files.size(); ++i)
    if (shipped.files[i] == file) return shipped.layouts[i].layout;
  return nullptr;
}

std::vector<KnownLayout> ShippedAfterBuiltIns() {
  std::vector<KnownLayout> out;
  for (const KnownLayout& known : ShippedLayouts())
    if (!TakesBuiltInPlace(known.layout)) out.push_back(known);
  return out;
}

const std::vector<KnownLayout>& UserLayouts() {
  return User().layouts;
}

const std::vector<std::string>& UserLayoutProblems() {
  return User().problems;
}

std::vector<KnownLayout> AllLayouts() {
  std::vector<KnownLayout> all = UserLayouts();
  const auto& shipped = ShippedLayouts();
  for (const Layout* layout : Layouts()) {
    // A built-in slot filled by a shipped description is labelled "shipped", the others "built
    // in".
    const bool described = std::any_of(shipped.begin(), shipped.end(),
                                       [&](const KnownLayout& s) { return s.layout == layout; });
    all.push_back({layout, described ? "shipped" : "built in"});
  }
  const auto after = ShippedAfterBuiltIns();
  all.insert(all.end(), after.begin(), after.end());
  return all;
}

const Layout* LoadLayoutFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file inserts no characters, which sets failbit, so it too comes back as one that
  // cannot be read.
  if (!in || !(text << in.rdbuf())) {
    error = path.string() + ": the description cannot be read";
    return nullptr;
  }
  return FromText(text.str(), path.string(), error);
}

}  // namespace kavix
