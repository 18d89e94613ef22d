// The one mapping from an entry name to a file inside the extraction folder, used by
// extraction and rebuild alike so that a round trip finds every file where it was written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry_list.h"

namespace kavix {

// Each "\" (or "/") part of the name becomes a folder below `folder`. Parts that could lead
// elsewhere are made harmless, never dropped silently into a parent:
//   empty parts and "." (from "a\\b", a leading "\" or "/") are left out;
//   ".." becomes "__";
//   a drive prefix "C:" as the first part becomes "C_";
//   a name with no part left becomes "_".
// The result always lies inside `folder`.
std::filesystem::path EntryPath(const std::filesystem::path& folder, std::string_view name);
// The same path relative to the folder, its parts separated by "/". A path it returns maps to
// itself.
std::string EntryRelativePath(std::string_view name);
// The same, written into `out` (whose room is reused).
void EntryRelativePathInto(std::string& out, std::string_view name);

// The text a row's file is found by: its path when the reader gave one (disc images: the full
// path on the disc) or when its name's path was taken (see AssignEntryPaths), else its name's
// text.
inline const std::string& EntryPathText(const Entry& row) {
  return row.path.empty() ? EntryNameText(row) : row.path;
}
// The path earlier versions extracted a row's file to, before names were decoded: its name's bytes,
// where they are not its text and no path of its own was given. Empty for every other row.
inline std::string_view RawNamePath(const Entry& row) {
  return row.path.empty() && !row.text.empty() && row.text != row.name ? std::string_view(row.name)
                                                                       : std::string_view();
}
// What a rebuild or verify says, once, when it read files at the paths of RawNamePath: the first
// such row's name.
std::string RawNamePathNotice(std::string_view firstName);

// A row's file inside `folder`.
std::filesystem::path EntryPath(const std::filesystem::path& folder, const Entry& row);

// Gives every row of an archive, in the reader's order, a file of its own. A row whose path is
// already taken by an earlier row's file (names equal byte for byte, or equal once mapped:
// "a\b" and "a/b", ".." and "__", "" and "_"), or by an earlier row's folder, gets the first
// free variant "name~2.ext", "name~3.ext", ... of its last part; a folder part that an earlier
// row's file holds gets the first variant that is no file. A part longer than a file name can
// be (255 bytes) is cut to a variant that fits. The rows of one file recorded in several extents
// share its path. Only a row whose path changed stores it, so the others cost nothing.
void AssignEntryPaths(EntryList& rows);

// The longest leading part of `path` for which `named` gives rows: the whole path, or a part that
// ends before one of its "/" (never an empty one), as an archive inside an archive is named by
// the path of its entry and then a path inside it. Its length and its rows; 0 and none when no
// part names any.
template <class Named>
std::pair<std::size_t, std::vector<int>> LongestNamedHead(std::string_view path, Named named) {
  for (std::size_t end = path.size(); end > 0;) {
    std::vector<int> rows = named(path.substr(0, end));
    if (!rows.empty()) return {end, std::move(rows)};
    const std::size_t slash = path.rfind('/', end - 1);
    end = slash == std::string_view::npos ? 0 : slash;
  }
  return {0, {}};
}

}  // namespace kavix
