// ISO 9660 identifiers as names: the rules every reader of the image's trees applies alike.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kavix {

// An identifier without its version suffix: ";" and digits at its end. Images mastered without
// versions keep every character of their names.
inline std::string_view WithoutVersion(std::string_view id) {
  const std::size_t semicolon = id.rfind(';');
  if (semicolon != std::string_view::npos && semicolon + 1 < id.size() &&
      std::all_of(id.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, id.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    id = id.substr(0, semicolon);
  return id;
}

// A name from another view used as one part of a path: a separator inside it would make folders
// the disc does not have.
inline std::string PathPart(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  return name;
}

}  // namespace kavix
