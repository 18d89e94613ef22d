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

const Layout* Keep(LayoutDescription description) {
  const std::lock_guard<std::mutex> hold(KeptLock());
  Kept().push_back(std::make_unique<DescribedLayout>(std::move(description)));
  return &Kept().back()->Get();
}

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
    if (!home || !*home) return f;
    const std::filesystem::path folder =
        std::filesystem::path(home) / ".config" / "kavix" / "layouts";
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".toml") files.push_back(it->path());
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

}  // namespace

const std::vector<KnownLayout>& ShippedLayouts() {
  static const std::vector<KnownLayout> shipped = [] {
    std::vector<KnownLayout> out;
    for (std::size_t i = 0; i < kShippedLayoutCount; ++i) {
      std::string error;
      const ShippedText& s = kShippedLayoutTexts[i];
      // The shipped descriptions are checked by the tests; one that fails is left out.
      if (const Layout* layout = FromText(s.text, std::string("layouts/") + s.file, error))
        out.push_back({layout, "shipped"});
    }
    return out;
  }();
  return shipped;
}

const std::vector<KnownLayout>& UserLayouts() {
  return User().layouts;
}

const std::vector<std::string>& UserLayoutProblems() {
  return User().problems;
}

std::vector<KnownLayout> AllLayouts() {
  std::vector<KnownLayout> all = UserLayouts();
  for (const Layout* layout : Layouts()) all.push_back({layout, "built in"});
  const auto& shipped = ShippedLayouts();
  all.insert(all.end(), shipped.begin(), shipped.end());
  return all;
}

const Layout* LoadLayoutFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    error = path.string() + ": the description cannot be read";
    return nullptr;
  }
  return FromText(text.str(), path.string(), error);
}

}  // namespace kavix
