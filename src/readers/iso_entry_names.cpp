#include "readers/iso_entry_names.h"

#include <algorithm>
#include <optional>

#include "readers/iso_directory_record.h"
#include "readers/iso_name.h"
#include "readers/iso_trees.h"
#include "readers/iso_udf.h"
#include "readers/layout.h"

namespace kavix {

extern const Layout kIsoLayout, kCvmLayout;

using namespace iso;

namespace {

// "/" and `parts` (the file's name first, then its folders upwards) joined from the top down.
// A chain deeper or longer than any real disc's is cut at the top, which shows as "...".
std::string JoinedPath(const std::vector<std::string>& parts, bool cut) {
  std::string path = cut ? "/..." : "";
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += "/" + *it;
  return path;
}

// Collects a path's parts from the file's name up, under the disc's limits; false once they are
// passed, when the top of the path is left off.
class PathParts {
 public:
  bool Add(std::string part) {
    length_ += part.size() + 1;
    if (parts_.size() >= kPathDepthLimit || length_ > kPathLengthLimit) return false;
    parts_.push_back(std::move(part));
    return true;
  }
  std::vector<std::string>& Parts() { return parts_; }

 private:
  std::vector<std::string> parts_;
  std::size_t length_ = 0;
};

// The identifier of the record at `pos` up to its first NUL; nothing when it cannot be read.
std::optional<std::string> Identifier(BinaryReader& image, std::uint64_t pos,
                                      std::vector<unsigned char>& buffer) {
  const auto record = ReadDirectoryRecord(image, pos, buffer);
  if (!record) return std::nullopt;
  return TextUpToNul(record->id.data(), record->id.size());
}

// The primary tree's path: each identifier as its record holds it, the file's with its version.
std::optional<std::string> Iso9660Path(BinaryReader& image, const Tree& tree, std::size_t file) {
  std::vector<unsigned char> buffer;
  const auto name = Identifier(image, tree.files[file].pos, buffer);
  if (!name) return std::nullopt;
  PathParts parts;
  bool cut = !parts.Add(*name);
  for (std::size_t d = tree.files[file].dir; d != 0 && !cut; d = tree.dirs[d].parent)
    cut = !parts.Add(TextUpToNul(tree.dirs[d].id.data(), tree.dirs[d].id.size()));
  return JoinedPath(parts.Parts(), cut);
}

// The Joliet tree's path, in the names the listing gives its files.
std::optional<std::string> JolietPath(BinaryReader& image, const Tree& tree, std::size_t file) {
  TreePlaces places(image, tree, {true, std::nullopt});
  const std::string name = PathPart(places.ShownName(tree.files[file].pos));
  if (name.empty()) return std::nullopt;
  PathParts parts;
  bool cut = !parts.Add(name);
  for (std::size_t d = tree.files[file].dir; d != 0 && !cut; d = tree.dirs[d].parent)
    cut = !parts.Add(PathPart(JolietName(tree.dirs[d].id)));
  return JoinedPath(parts.Parts(), cut);
}

// The Rock Ridge path: each record's NM name, or its ISO 9660 identifier where it has none. A
// folder moved under rr_moved (RE) belongs where its stand-in record (CL) lies.
std::optional<std::string> RockRidgePath(BinaryReader& image, const Tree& tree, std::size_t file,
                                         std::uint8_t skip, NameEncoding encoding) {
  std::uint64_t budget = image.Length();  // continuation bytes, as in listing
  std::vector<unsigned char> buffer;
  // Each name's bytes, the file's first; the folder of the next one up.
  const auto nameAt = [&](std::uint64_t pos) -> std::optional<std::pair<std::string, RockRidge>> {
    const auto record = ReadDirectoryRecord(image, pos, buffer);
    if (!record) return std::nullopt;
    RockRidge rr = ReadSystemUse(image, *record, pos, skip, budget);
    std::string name =
        rr.name.empty()
            ? std::string(WithoutVersion(TextUpToNul(record->id.data(), record->id.size())))
            : rr.name;
    if (rr.name.empty() && name.size() > 1 && name.back() == '.') name.pop_back();
    return std::make_pair(std::move(name), std::move(rr));
  };
  // The stand-in of the relocated folder at `extent`: the record whose CL names it, and its
  // folder. Looked for only when a path passes through such a folder.
  const auto standIn =
      [&](std::uint32_t extent) -> std::optional<std::pair<std::uint64_t, std::size_t>> {
    for (const TreeFile& f : tree.files) {
      const auto record = ReadDirectoryRecord(image, f.pos, buffer);
      if (record && ReadSystemUse(image, *record, f.pos, skip, budget).childLink == extent)
        return std::make_pair(f.pos, f.dir);
    }
    return std::nullopt;
  };
  const auto own = nameAt(tree.files[file].pos);
  if (!own) return std::nullopt;
  PathParts parts;
  bool cut = !parts.Add(own->first);
  for (std::size_t d = tree.files[file].dir; d != 0 && !cut;) {
    auto named = nameAt(tree.dirs[d].pos);
    if (!named) return std::nullopt;
    std::size_t parent = tree.dirs[d].parent;
    if (named->second.relocated) {
      const auto at = standIn(tree.dirs[d].extent);
      if (!at) return std::nullopt;
      named = nameAt(at->first);
      if (!named) return std::nullopt;
      parent = at->second;
    }
    cut = !parts.Add(std::move(named->first));
    d = parent;
  }
  std::vector<std::string>& names = parts.Parts();
  if (encoding == NameEncoding::kAuto) {
    NameEncodingGuess guess;
    for (const std::string& name : names)
      if (!IsAsciiName(name)) guess.Add(name);
    encoding = guess.Result();
  }
  NameDecoder decoder(encoding);
  for (std::string& name : names) name = PathPart(IsAsciiName(name) ? name : decoder.Text(name));
  return JoinedPath(names, cut);
}

// The index of the file whose record lies at `pos`.
std::optional<std::size_t> FileAt(const Tree& tree, std::uint64_t pos) {
  for (std::size_t k = 0; k < tree.files.size(); ++k)
    if (tree.files[k].pos == pos) return k;
  return std::nullopt;
}

// The file of `other` that is the primary tree's file `primary`, as the trees were paired.
std::optional<std::size_t> PartnerOf(const OtherTree& other, std::size_t primary) {
  const auto& partner = other.pairing.partner;
  const auto it = std::find(partner.begin(), partner.end(), primary);
  if (it == partner.end()) return std::nullopt;
  return static_cast<std::size_t>(it - partner.begin());
}

// The one file of `tree` of the extent and size given; nothing when none or several have them.
std::optional<std::size_t> OnlyFileOf(const Tree& tree, std::uint32_t extent, std::uint32_t size) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < tree.files.size(); ++k)
    if (tree.files[k].extent == extent && tree.files[k].size == size) {
      if (found) return std::nullopt;
      found = k;
    }
  return found;
}

}  // namespace

std::vector<DiscTreePath> DiscTreePaths(BinaryReader& image, std::uint64_t firstDescriptor,
                                        const Entry& row, NameEncoding rockRidgeNames) {
  std::vector<DiscTreePath> found;
  if (!image.IsOpen() || row.noFile) return found;
  // The rows are the newest session's.
  const std::uint64_t descriptorOffset = SessionDescriptors(image, firstDescriptor).back();
  const auto descriptors = VolumeDescriptors(image, descriptorOffset);
  const auto primary = std::find_if(descriptors.begin(), descriptors.end(),
                                    [](const auto& d) { return d.second == kPrimaryDescriptor; });
  if (primary == descriptors.end()) return found;
  // The listing takes the primary tree's root from the type L path table, as a CVM's descriptor
  // may name it where it lay before the head was put in front.
  const std::uint64_t addedSectors = (firstDescriptor - 16 * kSector) / kSector;
  const auto tableSector = image.U32LE(primary->first + kPathTableSector);
  const auto rootExtent =
      tableSector ? image.U32LE((*tableSector + addedSectors) * kSector + 2) : std::nullopt;
  if (!rootExtent) return found;
  ImageTrees trees = WalkImageTrees(image, descriptorOffset);
  if (trees.primary.dirs.empty() || trees.primary.dirs[0].extent != *rootExtent) {
    // No other tree to pair it with, or none whose pairing holds for the listing's primary tree.
    trees = ImageTrees();
    std::uint64_t budget = image.Length();
    trees.primary = WalkTree(image, std::uint64_t{*rootExtent} * kSector, budget);
    trees.primaryNames.rockRidgeSkip = RockRidgeSkip(image, *rootExtent);
  }
  // The row's own record: in the primary tree, or for a file it hides, in another one.
  const std::optional<std::size_t> inPrimary = FileAt(trees.primary, row.pos);
  std::optional<std::pair<std::size_t, std::size_t>> inOther;  // tree, file
  if (!inPrimary)
    for (std::size_t t = 0; t < trees.others.size() && !inOther; ++t)
      if (const auto k = FileAt(trees.others[t].tree, row.pos)) inOther.emplace(t, *k);
  if (!inPrimary && !inOther) return found;
  const TreeFile& own = inPrimary ? trees.primary.files[*inPrimary]
                                  : trees.others[inOther->first].tree.files[inOther->second];

  if (inPrimary) {
    if (auto path = Iso9660Path(image, trees.primary, *inPrimary))
      found.push_back({DiscTree::kIso9660, std::move(*path)});
  }
  for (std::size_t t = 0; t < trees.others.size(); ++t) {
    const OtherTree& other = trees.others[t];
    if (!other.joliet) continue;
    const std::optional<std::size_t> k = inOther && inOther->first == t ? inOther->second
                                         : inPrimary ? PartnerOf(other, *inPrimary)
                                                     : OnlyFileOf(other.tree, own.extent, own.size);
    if (!k) continue;
    if (auto path = JolietPath(image, other.tree, *k)) {
      found.push_back({DiscTree::kJoliet, std::move(*path)});
      break;
    }
  }
  if (inPrimary && trees.primaryNames.rockRidgeSkip)
    if (auto path = RockRidgePath(image, trees.primary, *inPrimary,
                                  *trees.primaryNames.rockRidgeSkip, rockRidgeNames))
      found.push_back({DiscTree::kRockRidge, std::move(*path)});

  // The UDF tree is matched as the listing matches it: by extent and size, and among the primary
  // records that share them, by path.
  const std::uint64_t volumeStart = firstDescriptor - 16 * kSector;
  if (HoldsUdfVolume(image, volumeStart)) {
    std::vector<IsoRecord> records = {{row.pos, std::uint64_t{own.extent} * kSector, own.size}};
    for (const TreeFile& f : trees.primary.files)
      if (f.extent == own.extent && f.size == own.size && f.pos != row.pos)
        records.push_back({f.pos, std::uint64_t{f.extent} * kSector, f.size});
    auto paths = UdfPaths(image, volumeStart, records);
    if (const auto it = paths.find(row.pos); it != paths.end())
      found.push_back({DiscTree::kUdf, "/" + it->second});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const DiscTreePath& a, const DiscTreePath& b) { return a.tree < b.tree; });
  return found;
}

std::vector<DiscTreePath> DiscTreePathsOf(const Archive& archive, const Entry& row,
                                          NameEncoding rockRidgeNames) {
  std::uint64_t firstDescriptor;
  if (archive.layout == &kIsoLayout)
    firstDescriptor = 0x8000;
  else if (archive.layout == &kCvmLayout)
    firstDescriptor = 38912;  // behind the CVM's three-sector head
  else
    return {};
  BinaryReader image;
  if (!image.Open(archive.ArchiveSource())) return {};
  return DiscTreePaths(image, firstDescriptor, row, rockRidgeNames);
}

}  // namespace kavix
