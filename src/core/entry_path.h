// The one mapping from an entry name to a file inside the extraction folder, used by
// extraction and rebuild alike so that a round trip finds every file where it was written.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/entry_table.h"

namespace kavix {

// Each "\" (or "/") part of the name becomes a folder below `folder`. Parts that could lead
// elsewhere are made harmless, never dropped silently into a parent:
//   empty parts and "." (from "a\\b", a leading "\" or "/") are left out;
//   ".." becomes "__";
//   a drive prefix "C:" as the first part becomes "C_";
//   a name with no part left becomes "_".
// The result always lies inside `folder`.
std::filesystem::path EntryPath(const std::filesystem::path& folder, std::string_view name);

// The text a row's file is found by: its path when the reader gave one (disc images: the full
// path on the disc), else its name.
inline const std::string& EntryPathText(const EntryRow& row) {
  return row.path.empty() ? row.texts[kColName] : row.path;
}
// A row's file inside `folder`.
std::filesystem::path EntryPath(const std::filesystem::path& folder, const EntryRow& row);

}  // namespace kavix
