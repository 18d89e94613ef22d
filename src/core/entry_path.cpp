#include "core/entry_path.h"

#include <string>

namespace kavix {

std::filesystem::path EntryPath(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path out = folder;
  bool any = false;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    std::size_t end = name.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = name.size();
    std::string part(name.substr(begin, end - begin));
    const bool first = !any && begin == 0;
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") part = "__";
    if (first && part.size() == 2 && part[1] == ':') part[1] = '_';
    out /= part;
    any = true;
  }
  if (!any) out /= "_";
  return out;
}

std::filesystem::path EntryPath(const std::filesystem::path& folder, const EntryRow& row) {
  return EntryPath(folder, EntryPathText(row));
}

}  // namespace kavix
