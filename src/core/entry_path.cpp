#include "core/entry_path.h"

#include "core/hex.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace kavix {

namespace {

constexpr std::size_t kPartLimit = 255;  // the longest file name, in bytes

// A set of paths kept as 64-bit hashes in one open-addressed table, so a listing of millions of
// rows costs a few words per path. Two paths that share a hash count as one, which at worst
// gives a row a variant it did not need.
class PathSet {
 public:
  static std::uint64_t Hash(std::string_view path) {
    const std::uint64_t h = std::hash<std::string_view>{}(path);
    return h == 0 ? 1 : h;  // 0 marks a free slot
  }
  bool Contains(std::string_view path) const { return ContainsHash(Hash(path)); }
  bool ContainsHash(std::uint64_t h) const {
    if (slots_.empty()) return false;
    for (std::size_t at = Slot(h);; at = Next(at)) {
      if (slots_[at] == h) return true;
      if (slots_[at] == 0) return false;
    }
  }
  // Room for `count` paths at once, so that a known number of rows never rehashes.
  void Reserve(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) {
      std::vector<std::uint64_t> old(slots, 0);
      old.swap(slots_);
      used_ = 0;
      for (std::uint64_t h : old)
        if (h != 0) Place(h);
    }
  }
  void Insert(std::string_view path) { InsertHash(Hash(path)); }
  void InsertHash(std::uint64_t h) {
    if (2 * (used_ + 1) > slots_.size()) Reserve(used_ + 1);
    Place(h);
  }

 private:
  std::size_t Slot(std::uint64_t h) const { return h & (slots_.size() - 1); }
  std::size_t Next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }
  void Place(std::uint64_t h) {
    std::size_t at = Slot(h);
    for (; slots_[at] != 0; at = Next(at))
      if (slots_[at] == h) return;
    slots_[at] = h;
    ++used_;
  }
  std::vector<std::uint64_t> slots_;  // a power of two long, at most half used
  std::size_t used_ = 0;
};

// `part` marked as its k-th variant: "~k" before its last extension ("a.b~2.c"; a leading dot
// starts no extension), the rest cut so that the whole stays a valid file name.
std::string Variant(std::string_view part, std::uint32_t k) {
  const std::string mark = "~" + std::to_string(k);
  std::size_t dot = part.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || part.size() - dot + mark.size() >= kPartLimit)
    dot = part.size();
  const std::string_view extension = part.substr(dot);
  std::size_t cut = std::min(dot, kPartLimit - mark.size() - extension.size());
  // Names are UTF-8 text: a cut inside a character would leave a byte that is no text.
  if (cut < dot)
    while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
  const std::string_view stem = part.substr(0, cut);
  std::string out;
  out.reserve(stem.size() + mark.size() + extension.size());
  out.append(stem).append(mark).append(extension);
  return out;
}

class PathAssigner {
 public:
  explicit PathAssigner(std::size_t files) { files_.Reserve(files); }
  // `wanted`'s first free place: each folder part where no earlier file stands, the last part
  // where no earlier file or folder stands.
  // The path stays valid until the next call.
  const std::string& Place(std::string_view wanted) {
    std::string& path = path_;
    path.clear();
    std::size_t begin = 0;
    // Rows of one folder mostly come together. The folder the last row's file went into still
    // stands as it was placed: only that file was added since, and it lies below the folder.
    const std::size_t lastSlash = wanted.rfind('/');
    const std::string_view folder =
        lastSlash == std::string_view::npos ? std::string_view() : wanted.substr(0, lastSlash);
    if (!folder.empty() && folder == lastWantedFolder_) {
      path = lastPlacedFolder_;
      begin = lastSlash + 1;
    }
    std::uint64_t leafHash = 0;
    for (;;) {
      const std::size_t slash = wanted.find('/', begin);
      const bool leaf = slash == std::string_view::npos;
      if (leaf && !folder.empty() && folder != lastWantedFolder_) {
        lastWantedFolder_ = folder;
        lastPlacedFolder_ = path;
      }
      const std::string_view part = wanted.substr(begin, leaf ? slash : slash - begin);
      if (!path.empty()) path += '/';
      const std::size_t partAt = path.size();
      path += part;
      // A leaf is looked up among files and folders by one hash.
      const auto taken = [&] {
        if (!leaf) return files_.Contains(path);
        leafHash = PathSet::Hash(path);
        return files_.ContainsHash(leafHash) || folders_.ContainsHash(leafHash);
      };
      if (part.size() > kPartLimit || taken()) {
        // The search for this path's variant goes on where the last one ended, so many rows of
        // one name take no longer than distinct names.
        std::uint32_t& k = nextVariant_.try_emplace(PathSet::Hash(path), 2).first->second;
        for (;; ++k) {
          path.resize(partAt);
          path += Variant(part, k);
          if (!taken()) break;
        }
        // A file's variant is its own; a folder's is shared by every row below it.
        if (leaf) ++k;
      }
      if (leaf) break;
      folders_.Insert(path);
      begin = slash + 1;
    }
    files_.InsertHash(leafHash);
    return path;
  }

 private:
  PathSet files_;
  PathSet folders_;
  std::unordered_map<std::uint64_t, std::uint32_t> nextVariant_;
  std::string path_;
  std::string lastWantedFolder_;  // the folder part of the last row's wanted path
  std::string lastPlacedFolder_;  // where that folder was placed
};

}  // namespace

namespace {
// Whether every "\\"- or "/"-separated part of the name is kept as it is: none empty, "." or
// "..", the first no drive prefix.
bool PlainParts(std::string_view name) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
    const std::string_view part = name.substr(begin, i - begin);
    if (part.empty() || part == "." || part == "..") return false;
    if (begin == 0 && part.size() == 2 && part[1] == ':') return false;
    begin = i + 1;
  }
  return true;
}
}  // namespace

void EntryRelativePathInto(std::string& out, std::string_view name) {
  // Most names only need their separators made "/".
  if (PlainParts(name)) {
    out.assign(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return;
  }
  out.clear();
  std::size_t begin = 0;
  while (begin <= name.size()) {
    std::size_t end = name.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(begin, end - begin);
    const bool first = out.empty() && begin == 0;
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    if (part == "..")
      out += "__";
    else if (first && part.size() == 2 && part[1] == ':')
      out.append(1, part[0]).append(1, '_');
    else
      out += part;
  }
  if (out.empty()) out = "_";
}

std::string EntryRelativePath(std::string_view name) {
  std::string out;
  EntryRelativePathInto(out, name);
  return out;
}

std::filesystem::path EntryPath(const std::filesystem::path& folder, std::string_view name) {
  return folder / EntryRelativePath(name);
}

std::string RawNamePathNotice(std::string_view firstName) {
  return "Some files were read where an earlier version extracted them, under their names' bytes "
         "(such as " +
         Printable(firstName) + "); extract again to keep them under the names shown.";
}

std::filesystem::path EntryPath(const std::filesystem::path& folder, const Entry& row) {
  return EntryPath(folder, EntryPathText(row));
}

namespace {
// Whether EntryRelativePath leaves the text as it is: "/"-separated parts, none empty, "." or
// "..", the first no drive prefix.
bool MapsToItself(std::string_view text) {
  return text.find('\\') == std::string_view::npos && PlainParts(text);
}

// The path row i's file wants: its text mapped (into `mapped` when that changes it).
std::string_view WantedPath(const EntryList& rows, std::size_t i, EntryList::TextBuffer& buffer,
                            std::string& joined, std::string& mapped) {
  const std::string_view text = rows.PathText(i, buffer, joined);
  if (MapsToItself(text)) return text;
  EntryRelativePathInto(mapped, text);
  return mapped;
}

// Sorts hashes, which spread evenly: one pass puts each into its bucket by its top bits, with
// buckets about as many as hashes, then each small bucket is sorted where it lies.
void SortHashes(std::vector<std::uint64_t>& hashes) {
  int bits = 1;
  while (bits < 20 && (std::size_t{1} << bits) < hashes.size()) ++bits;
  std::vector<std::uint32_t> bucketEnd((std::size_t{1} << bits) + 1, 0);
  const auto bucket = [&](std::uint64_t h) { return static_cast<std::size_t>(h >> (64 - bits)); };
  for (std::uint64_t h : hashes) ++bucketEnd[bucket(h) + 1];
  for (std::size_t b = 1; b < bucketEnd.size(); ++b) bucketEnd[b] += bucketEnd[b - 1];
  std::vector<std::uint32_t> next(bucketEnd.begin(), bucketEnd.end() - 1);
  std::vector<std::uint64_t> sorted(hashes.size());
  for (std::uint64_t h : hashes) sorted[next[bucket(h)]++] = h;
  for (std::size_t b = 0; b + 1 < bucketEnd.size(); ++b)
    std::sort(sorted.begin() + bucketEnd[b], sorted.begin() + bucketEnd[b + 1]);
  hashes.swap(sorted);
}

// Whether every row can keep the path it wants, as most archives can: no two files want one
// path, no file wants a path that is a folder of another, and no part is too long for a file
// name. Decided on the paths' hashes sorted side by side, which reads memory in order where
// placing row by row probes a large set at random; two paths that share a hash send the rows to
// placing, which counts them as one.
bool EveryRowKeepsItsPath(const EntryList& rows) {
  std::vector<std::uint64_t> files;
  files.reserve(rows.Count());
  std::vector<std::uint64_t> folders;
  std::unordered_set<const std::vector<FileExtent>*> filesInExtents;
  std::string mapped, joined;
  std::string lastFolder;
  EntryList::TextBuffer buffer;
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    if (rows.NoFile(i)) continue;
    // The rows of one file recorded in several extents share its path.
    if (const FileExtents& extents = rows.Extents(i);
        extents && !filesInExtents.insert(extents.get()).second)
      continue;
    const std::string_view wanted = WantedPath(rows, i, buffer, joined, mapped);
    // A run of rows that want one path (empty names, "DUMMY_FILE") is told at once.
    const std::uint64_t hash = PathSet::Hash(wanted);
    if (!files.empty() && files.back() == hash) return false;
    files.push_back(hash);
    const std::size_t lastSlash = wanted.rfind('/');
    const std::string_view leaf = wanted.substr(lastSlash + 1);
    if (leaf.size() > kPartLimit) return false;
    if (lastSlash == std::string_view::npos || wanted.substr(0, lastSlash) == lastFolder) continue;
    lastFolder = wanted.substr(0, lastSlash);
    for (std::size_t begin = 0;;) {
      const std::size_t slash = std::min(lastFolder.find('/', begin), lastFolder.size());
      if (slash - begin > kPartLimit) return false;
      folders.push_back(PathSet::Hash(std::string_view(lastFolder).substr(0, slash)));
      if (slash == lastFolder.size()) break;
      begin = slash + 1;
    }
  }
  SortHashes(files);
  if (std::adjacent_find(files.begin(), files.end()) != files.end()) return false;
  return std::none_of(folders.begin(), folders.end(), [&](std::uint64_t folder) {
    return std::binary_search(files.begin(), files.end(), folder);
  });
}

}  // namespace

void AssignEntryPaths(EntryList& rows) {
  // Names made from distinct running numbers hold no folder and map to themselves.
  if (rows.AllNamesNumbered() || EveryRowKeepsItsPath(rows)) return;
  PathAssigner assigner(rows.Count());
  std::unordered_map<const std::vector<FileExtent>*, std::string> filesInExtents;
  std::string mapped, joined;  // kept from row to row, so that mapping a path allocates nothing
  EntryList::TextBuffer buffer;
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    // A folder member of a ZIP makes no file, so it takes no path from the files inside it.
    if (rows.NoFile(i)) continue;
    const std::string_view wanted = WantedPath(rows, i, buffer, joined, mapped);
    std::string_view path;
    const FileExtents& extents = rows.Extents(i);
    const auto shared = extents ? filesInExtents.find(extents.get()) : filesInExtents.end();
    if (shared != filesInExtents.end()) {
      path = shared->second;
    } else {
      path = assigner.Place(wanted);
      if (extents) filesInExtents.emplace(extents.get(), std::string(path));
    }
    if (path != wanted) rows.SetPath(i, path);
  }
}

}  // namespace kavix
