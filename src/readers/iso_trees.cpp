#include "readers/iso_trees.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/entry_path.h"
#include "core/utf8.h"
#include "readers/iso_name.h"

namespace kavix::iso {

std::string TextUpToNul(const char* text, std::size_t n) {
  return std::string(text, std::find(text, text + n, '\0'));
}

namespace {

constexpr std::size_t kDescriptorLimit = 64;
constexpr std::size_t kContinuationLimit = 16;

}  // namespace

RockRidge ReadSystemUse(BinaryReader& image, const DirectoryRecord& record, std::uint64_t pos,
                        std::uint8_t skip, std::uint64_t& budget) {
  RockRidge rr;
  // The first area lies in the record; a continuation is read where its CE entry says.
  const std::size_t first = record.SystemUseAt() + skip;
  std::uint64_t at = pos + first;
  std::span<const unsigned char> su;
  if (first < record.bytes.size()) su = record.bytes.subspan(first);
  std::vector<unsigned char> continued;
  for (std::size_t area = 0; area < kContinuationLimit && !su.empty(); ++area) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> next;
    for (std::size_t k = 0; k + 4 <= su.size();) {
      const std::size_t n = su[k + 2];
      if (n < 4 || k + n > su.size()) break;
      const std::string_view sig(reinterpret_cast<const char*>(&su[k]), 2);
      if (sig == "ST") break;
      if (sig == "NM" && n >= 5 && (su[k + 4] & 0x06) == 0)  // not "." or ".."
        rr.name.append(reinterpret_cast<const char*>(&su[k + 5]), n - 5);
      else if (sig == "SL")
        rr.link = true;
      else if (sig == "RE")
        rr.relocated = true;
      else if (sig == "CL" && n >= 12)
        rr.childLink = IsoWord(&su[k + 4]);
      else if (sig == "ZF" && n == kZfLength && su[k + 3] == 1 && su[k + 4] == 'p' &&
               su[k + 5] == 'z')
        rr.zisofsAt = at + k;
      else if (sig == "CE" && n >= 28)
        next.emplace(std::uint64_t{IsoWord(&su[k + 4])} * kSector + IsoWord(&su[k + 12]),
                     std::min(IsoWord(&su[k + 20]), 2048u));
      k += n;
    }
    if (!next || next->second > budget) break;
    budget -= next->second;
    at = next->first;
    continued.resize(static_cast<std::size_t>(next->second));
    if (!image.Read(at, continued.data(), continued.size())) break;
    su = continued;
  }
  if (rr.name.size() > kNameLimit) rr.name.resize(kNameLimit);
  return rr;
}

std::optional<std::uint8_t> RockRidgeSkip(BinaryReader& image, std::uint32_t rootExtent) {
  std::vector<unsigned char> buffer;
  const auto root = ReadDirectoryRecord(image, std::uint64_t{rootExtent} * kSector, buffer);
  if (!root || root->SystemUseAt() + 7 > root->bytes.size()) return std::nullopt;
  const unsigned char* sp = root->bytes.data() + root->SystemUseAt();
  if (sp[0] != 'S' || sp[1] != 'P' || sp[2] < 7 || sp[4] != 0xBE || sp[5] != 0xEF)
    return std::nullopt;
  return sp[6];
}

Tree WalkTree(BinaryReader& image, std::uint64_t rootRecord, std::uint64_t& budget) {
  Tree tree;
  const auto rootExtent = image.U32LE(rootRecord + kRecordExtent);
  const auto rootLength = image.U32LE(rootRecord + kRecordLength);
  if (!rootExtent || !rootLength) {
    tree.complete = false;
    return tree;
  }
  tree.dirs.push_back({"", 0, rootRecord, *rootExtent});
  struct Pending {
    std::uint32_t extent, length;
    std::size_t dir;
  };
  std::vector<Pending> pending = {{*rootExtent, *rootLength, 0}};
  std::unordered_set<std::uint32_t> visited = {*rootExtent};
  std::vector<unsigned char> dir;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    const std::uint64_t begin = p.extent * kSector;
    if (p.length > budget || !image.Contains(begin, p.length)) {
      tree.complete = false;
      continue;
    }
    budget -= p.length;
    // Room for as many files as the shortest records fill, grown as a vector grows.
    const std::size_t most = tree.files.size() + p.length / (kRecordId + 1);
    if (most > tree.files.capacity()) tree.files.reserve(std::max(most, 2 * tree.files.capacity()));
    dir.resize(p.length);
    if (!image.Read(begin, dir.data(), dir.size())) continue;
    int index = 0;  // the directory's own record and its parent's come first
    ForEachDirectoryRecord(dir, [&](const DirectoryRecord& record, std::size_t at) {
      if (index++ < 2) return;
      if (!record.IsDirectory()) {
        tree.files.push_back({begin + at, record.extent, record.size, p.dir});
      } else if (visited.insert(record.extent).second) {
        tree.dirs.push_back({std::string(record.id), p.dir, begin + at, record.extent});
        pending.push_back({record.extent, record.size, tree.dirs.size() - 1});
      }
    });
  }
  return tree;
}

std::string JolietName(std::string_view id) {
  std::size_t n = 0;
  while (n + 1 < id.size() && (id[n] != '\0' || id[n + 1] != '\0')) n += 2;
  return Utf8FromUtf16Be(reinterpret_cast<const unsigned char*>(id.data()), n);
}

bool IsJoliet(BinaryReader& image, std::uint64_t descriptor) {
  unsigned char escape[3];
  return image.Read(descriptor + 88, escape, sizeof escape) && escape[0] == '%' &&
         escape[1] == '/' && (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
}

const std::string& TreePlaces::DirPath(std::size_t dir) {
  // A folder comes after its parent in the walk: the folders up to one whose path is known are
  // made from the top down.
  std::vector<std::size_t> chain;
  for (std::size_t d = dir; !dirPaths_[d]; d = tree_.dirs[d].parent) {
    chain.push_back(d);
    if (d == 0) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Tree::Dir& d = tree_.dirs[*it];
    std::string path;
    if (*it != 0) {
      path = *dirPaths_[d.parent];
      if (path.size() < kPathLengthLimit) path += "/" + Name(d.pos);
    }
    dirPaths_[*it] = std::move(path);
  }
  return *dirPaths_[dir];
}
std::string TreePlaces::Place(std::size_t file) {
  const TreeFile& f = tree_.files[file];
  return DirPath(f.dir) + "/" + Name(f.pos);
}
std::string TreePlaces::ShownName(std::uint64_t pos) {
  const auto record = ReadDirectoryRecord(image_, pos, record_);
  if (!record) return {};
  // Joliet's identifiers hold NUL bytes: the whole identifier is kept.
  const std::string id(record->id);
  std::string name;
  if (names_.joliet) {
    name = JolietName(id);
  } else if (names_.rockRidgeSkip) {
    name = ReadSystemUse(image_, *record, pos, *names_.rockRidgeSkip, budget_).name;
  }
  if (name.empty()) name = TextUpToNul(id.data(), id.size());
  name = std::string(WithoutVersion(name));
  if (name.size() > kNameLimit) name.resize(kNameLimit);
  return name;
}

std::string TreePlaces::Name(std::uint64_t pos) {
  std::string name = ShownName(pos);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return LowerAscii(name);
}

namespace {

TreePairing PairTrees(BinaryReader& image, const Tree& primary, TreeNames primaryNames,
                      const Tree& other, TreeNames otherNames) {
  TreePairing pairing;
  pairing.partner.assign(other.files.size(), kNoPartner);
  // Each tree's records ordered by extent and size, then by where they lie.
  const auto byKey = [](const Tree& tree) {
    std::vector<std::size_t> order(tree.files.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const TreeFile& x = tree.files[a];
      const TreeFile& y = tree.files[b];
      return std::tie(x.extent, x.size, x.pos) < std::tie(y.extent, y.size, y.pos);
    });
    return order;
  };
  const std::vector<std::size_t> p = byKey(primary), o = byKey(other);
  const auto keyOf = [](const TreeFile& f) { return ExtentKey{f.extent, f.size}; };
  TreePlaces primaryPlaces(image, primary, primaryNames), otherPlaces(image, other, otherNames);
  std::size_t i = 0;
  for (std::size_t j = 0; j < o.size();) {
    const ExtentKey key = keyOf(other.files[o[j]]);
    std::size_t jEnd = j;
    while (jEnd < o.size() && keyOf(other.files[o[jEnd]]) == key) ++jEnd;
    while (i < p.size() && keyOf(primary.files[p[i]]) < key) ++i;
    std::size_t iEnd = i;
    while (iEnd < p.size() && keyOf(primary.files[p[iEnd]]) == key) ++iEnd;
    if (iEnd == i + 1 && jEnd == j + 1) {
      // The one record of its extent and size in each tree.
      pairing.partner[o[j]] = p[i];
      j = jEnd;
      continue;
    }
    std::vector<std::size_t> ps(p.begin() + static_cast<std::ptrdiff_t>(i),
                                p.begin() + static_cast<std::ptrdiff_t>(iEnd));
    std::vector<std::size_t> os(o.begin() + static_cast<std::ptrdiff_t>(j),
                                o.begin() + static_cast<std::ptrdiff_t>(jEnd));
    j = jEnd;
    if (ps.empty()) continue;
    if (ps.size() == 1 && os.size() == 1) {
      pairing.partner[os[0]] = ps[0];
      continue;
    }
    // Pairs the records of `os` and `ps` whose `place` agrees, and keeps the rest.
    const auto pairBy = [&](auto&& primaryPlace, auto&& otherPlace) {
      std::unordered_map<std::string, std::vector<std::size_t>> free;
      for (const std::size_t k : ps) free[primaryPlace(k)].push_back(k);
      std::vector<std::size_t> otherLeft;
      for (const std::size_t k : os) {
        const auto it = free.find(otherPlace(k));
        if (it == free.end() || it->second.empty()) {
          otherLeft.push_back(k);
          continue;
        }
        pairing.partner[k] = it->second.front();
        it->second.erase(it->second.begin());
      }
      std::vector<std::size_t> primaryLeft;
      for (const std::size_t k : ps)
        if (const auto it = free.find(primaryPlace(k));
            std::find(it->second.begin(), it->second.end(), k) != it->second.end())
          primaryLeft.push_back(k);
      ps = std::move(primaryLeft);
      os = std::move(otherLeft);
    };
    pairBy([&](std::size_t k) { return primaryPlaces.Place(k); },
           [&](std::size_t k) { return otherPlaces.Place(k); });
    // Names that differ between the trees (a shortened ISO 9660 name): one record left in a
    // folder on each side is that folder's.
    if (!ps.empty() && !os.empty()) {
      std::unordered_map<std::string, int> count;
      for (const std::size_t k : ps) ++count[primaryPlaces.DirPath(primary.files[k].dir)];
      for (const std::size_t k : os) count[otherPlaces.DirPath(other.files[k].dir)] += 1 << 16;
      const auto alone = [&](const std::string& dir) {
        return count[dir] == (1 << 16) + 1 ? dir : "\n" + dir;  // no place is a line end
      };
      pairBy([&](std::size_t k) { return alone(primaryPlaces.DirPath(primary.files[k].dir)); },
             [&](std::size_t k) { return otherPlaces.DirPath(other.files[k].dir); });
    }
    if (ps.empty() || os.empty()) continue;
    if (ps.size() == 1 && os.size() == 1) {
      pairing.partner[os[0]] = ps[0];
      continue;
    }
    for (std::size_t k = 0; k < ps.size() && k < os.size(); ++k) pairing.partner[os[k]] = ps[k];
    pairing.unclear.push_back({std::move(ps), std::move(os)});
  }
  return pairing;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint8_t>> VolumeDescriptors(BinaryReader& image,
                                                                      std::uint64_t first) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> found;
  for (std::size_t k = 0; k < kDescriptorLimit; ++k) {
    const std::uint64_t at = first + k * kSector;
    unsigned char head[6];
    if (!image.Read(at, head, sizeof head) ||
        std::string_view(reinterpret_cast<const char*>(head + 1), 5) != "CD001" ||
        head[0] == kTerminator)
      break;
    found.emplace_back(at, head[0]);
  }
  return found;
}

namespace {

// A primary volume descriptor: type 1, "CD001", version 1.
bool IsPrimaryDescriptor(BinaryReader& image, std::uint64_t at) {
  unsigned char head[7];
  return image.Read(at, head, sizeof head) && head[0] == kPrimaryDescriptor &&
         std::string_view(reinterpret_cast<const char*>(head + 1), 5) == "CD001" && head[6] == 1;
}

constexpr std::size_t kSessionLimit = 256;

}  // namespace

// The sessions of the volume whose first descriptor is at `first`, each by the offset of its own
// first descriptor, oldest first; one when the image holds one session. A session is appended on
// a 32-sector boundary (xorriso; growisofs uses 16) after the end of the one before, which its
// volume space size gives counted from the session's start or, as some tools write it, from the
// volume's. xorriso's image begins with a copy of the newest session's descriptors whose size
// covers every session, and its sessions follow from sector 32. A candidate counts only where its
// root directory lies inside it, so that an image stored as a file is never taken for one.
std::vector<std::uint64_t> SessionDescriptors(BinaryReader& image, std::uint64_t first) {
  const std::uint64_t volumeStart = first - 16 * kSector;
  const auto descriptorOf = [&](std::uint64_t sector) {
    return volumeStart + (sector + 16) * kSector;
  };
  const auto rootOf = [&](std::uint64_t at) {
    return image.U32LE(at + kRootRecord + kRecordExtent).value_or(0);
  };
  const auto isSession = [&](std::uint64_t sector) {
    return IsPrimaryDescriptor(image, descriptorOf(sector)) &&
           rootOf(descriptorOf(sector)) >= sector + 17;
  };
  const auto chainFrom = [&](std::uint64_t sector) {
    std::vector<std::uint64_t> sessions = {descriptorOf(sector)};
    while (sessions.size() < kSessionLimit) {
      const std::uint64_t size = image.U32LE(sessions.back() + kVolumeSpaceSize).value_or(0);
      std::optional<std::uint64_t> next;
      for (const std::uint64_t end : {sector + size, size})
        for (const std::uint64_t align : {32, 16}) {
          const std::uint64_t candidate = (end + align - 1) / align * align;
          if (!next && end > sector && candidate > sector && isSession(candidate)) next = candidate;
        }
      if (!next) break;
      sector = *next;
      sessions.push_back(descriptorOf(sector));
    }
    return sessions;
  };
  if (!IsPrimaryDescriptor(image, first)) return {first};
  // xorriso's copy names the newest session's root directory.
  if (image.U32LE(first + kVolumeSpaceSize).value_or(0) > 32 && isSession(32))
    if (auto sessions = chainFrom(32); rootOf(sessions.back()) == rootOf(first)) return sessions;
  return chainFrom(0);
}

ImageTrees WalkImageTrees(BinaryReader& image, std::uint64_t firstDescriptor,
                          std::unordered_map<std::uint64_t, Tree> walked) {
  ImageTrees trees;
  std::uint64_t budget = image.Length();
  const auto descriptors = VolumeDescriptors(image, firstDescriptor);
  const auto primary = std::find_if(descriptors.begin(), descriptors.end(),
                                    [](const auto& d) { return d.second == kPrimaryDescriptor; });
  if (primary == descriptors.end() ||
      std::none_of(descriptors.begin(), descriptors.end(),
                   [](const auto& d) { return d.second == kSupplementaryDescriptor; }))
    return trees;
  trees.primary = WalkTree(image, primary->first + kRootRecord, budget);
  trees.complete = trees.primary.complete;
  if (const auto rootExtent = image.U32LE(primary->first + kRootRecord + kRecordExtent))
    trees.primaryNames.rockRidgeSkip = RockRidgeSkip(image, *rootExtent);
  for (const auto& [at, type] : descriptors) {
    if (type != kSupplementaryDescriptor) continue;
    const auto done = walked.find(at);
    OtherTree other{
        IsJoliet(image, at),
        done != walked.end() ? std::move(done->second) : WalkTree(image, at + kRootRecord, budget),
        {}};
    trees.complete = trees.complete && other.tree.complete;
    TreeNames names;
    names.joliet = other.joliet;
    other.pairing = PairTrees(image, trees.primary, trees.primaryNames, other.tree, names);
    trees.others.push_back(std::move(other));
  }
  return trees;
}

// A file that the primary tree lacks and another tree holds, with the primary folder that holds
// its folder (by the folder's place, else by a file of the folder that both trees hold).

}  // namespace kavix::iso
