// Where layouts come from beside the built-in ones: the descriptions shipped with the program
// (compiled in from layouts/*.toml), the user's own in ~/.config/kavix/layouts/, and a file named
// for one archive. Each described layout lives as long as the program, like a built-in one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "readers/layout.h"

namespace kavix {

// One shipped description: its file name in layouts/ and its text.
struct ShippedText {
  const char* file;
  const char* text;
};
// Generated at build time from layouts/*.toml, in file name order.
extern const ShippedText kShippedLayoutTexts[];
extern const std::size_t kShippedLayoutCount;

struct KnownLayout {
  const Layout* layout;
  std::string origin;  // "built in", "shipped", or the user's file
};

// The shipped descriptions, in file name order.
const std::vector<KnownLayout>& ShippedLayouts();
// The shipped description of layouts/`file`; nothing when it has a mistake, which the tests
// rule out.
const Layout* ShippedLayout(std::string_view file);
// The shipped descriptions that take no built-in layout's place, tried after every built-in one.
std::vector<KnownLayout> ShippedAfterBuiltIns();
// The user's descriptions, every *.toml of $HOME/.config/kavix/layouts/ in file name order,
// read once. A description with a mistake is left out, its error in UserLayoutProblems().
const std::vector<KnownLayout>& UserLayouts();
const std::vector<std::string>& UserLayoutProblems();
// Every layout in the order detection tries them: the user's, the built-in ones, the shipped.
std::vector<KnownLayout> AllLayouts();

// The layout `path` describes; nothing, with the error in `error` ("x.toml:7:3: ..."), when the
// file cannot be read or has a mistake.
const Layout* LoadLayoutFile(const std::filesystem::path& path, std::string& error);

}  // namespace kavix
