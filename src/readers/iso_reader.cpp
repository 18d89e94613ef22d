// ISO 9660 and CVM images: directories from the type L path table, one row per file record of
// each directory's extent. A CVM is the same image behind a three-sector head; only its volume
// descriptor and path table are found further in. A row's Pos is its directory record, whose
// extent and data length rebuild and relink rewrite in both byte orders.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry_path.h"
#include "core/hex.h"
#include "core/name_encoding.h"
#include "core/utf8.h"
#include "readers/iso_name.h"
#include "readers/iso_udf.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::size_t kNameLimit = 255;
// A full path deeper or longer than any real disc's is cut back to the directory's own name.
constexpr std::size_t kPathDepthLimit = 128;
constexpr std::size_t kPathLengthLimit = 1024;

// Volume descriptor fields.
constexpr std::uint64_t kVolumeSpaceSize = 80;  // sectors, both byte orders
constexpr std::uint64_t kPathTableSize = 132;
constexpr std::uint64_t kPathTableSector = 140;
constexpr std::uint64_t kRootRecord = 156;
constexpr std::uint8_t kPrimaryDescriptor = 1;
constexpr std::uint8_t kSupplementaryDescriptor = 2;  // Joliet and enhanced trees
constexpr std::uint8_t kTerminator = 255;
constexpr std::size_t kDescriptorLimit = 64;

// Directory record fields.
constexpr std::uint64_t kRecordExtent = 2;   // sector, both byte orders
constexpr std::uint64_t kRecordLength = 10;  // bytes, both byte orders
constexpr std::uint64_t kRecordFlags = 25;
constexpr std::uint64_t kRecordIdLength = 32;
constexpr std::uint64_t kRecordId = 33;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kMultiExtentFlag = 0x80;

// Boot record (El Torito): the start of its boot system identifier, which names the boot
// scheme, and the sector of its boot catalog.
constexpr std::uint8_t kBootRecord = 0;
constexpr std::string_view kElTorito = "EL TORITO";
constexpr std::uint64_t kBootCatalogPointer = 71;

struct IsoDirectory {
  std::string identifier;
  std::uint32_t extent = 0;
  std::uint16_t parent = 0;
  std::uint32_t number = 0;  // its place in the path table, counting from 1
};

// The directory's full path on the disc, "/"-separated, root files having none: the path
// table's parent links, followed upwards while each parent comes earlier in the table.
std::string FullPath(const std::vector<IsoDirectory>& inTableOrder, const IsoDirectory& dir) {
  std::vector<const std::string*> parts;
  std::size_t length = 0;
  for (const IsoDirectory* d = &dir; d->number > 1;) {
    parts.push_back(&d->identifier);
    length += d->identifier.size() + 1;
    if (parts.size() > kPathDepthLimit || length > kPathLengthLimit) return dir.identifier;
    if (d->parent == 0 || d->parent >= d->number) break;
    d = &inTableOrder[d->parent - 1];
  }
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += **it;
  }
  return path;
}

// The n characters at `text` up to the first NUL, as the layout's texts end.
std::string TextUpToNul(const char* text, std::size_t n) {
  return std::string(text, std::find(text, text + n, '\0'));
}

// A C string of the n bytes at `offset` (those inside the file): see TextUpToNul. Nothing when
// bytes inside the file could not be read (it shrank since it was opened).
std::optional<std::string> ReadText(BinaryReader& image, std::uint64_t offset, std::size_t n) {
  std::string text(n, '\0');
  if (!image.Read(offset, text.data(), n)) {
    const std::uint64_t inside = offset < image.Length() ? image.Length() - offset : 0;
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, inside)));
    if (!image.Read(offset, text.data(), text.size())) return std::nullopt;
  }
  return TextUpToNul(text.data(), text.size());
}

// An ISO 9660 name as paths show it: a name without an extension keeps no "." at its end, as
// every reader shows it.
std::string_view IsoPathName(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// A name from another view used as one part of a path: a separator inside it would make folders
// the disc does not have.
std::string PathPart(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  return name;
}

// What the Rock Ridge entries of a record's system use area say about it.
struct RockRidge {
  std::string name;        // NM, joined over its continuations; empty when the record has none
  bool link = false;       // SL: a symbolic link, which holds no data
  bool relocated = false;  // RE: a deep directory moved under rr_moved; CL shows where it belongs
  std::optional<std::uint32_t> childLink;  // CL: a stand-in for a relocated directory
  // ZF of the zisofs kind ("pz"): the file is stored compressed. Where the entry lies.
  std::optional<std::uint64_t> zisofsAt;
};

// A ZF entry: "ZF", its length, version 1, the algorithm, the header size in words, the block
// size's log2 and the uncompressed size in both byte orders.
constexpr std::size_t kZfLength = 16;

constexpr std::size_t kContinuationLimit = 16;

// The system use area follows the identifier (and its padding byte) to the record's end, less
// the bytes the image's SP entry says to skip; CE entries continue it elsewhere. `budget` bounds
// the continuation bytes read over the whole walk: no sane image holds more than its length.
RockRidge ReadSystemUse(BinaryReader& image, std::uint64_t record, std::uint8_t skip,
                        std::uint64_t& budget) {
  RockRidge rr;
  const std::uint8_t length = image.U8(record).value_or(0);
  const std::uint8_t idLength = image.U8(record + kRecordIdLength).value_or(0);
  std::uint64_t at = record + kRecordId + idLength + (idLength % 2 == 0 ? 1 : 0) + skip;
  std::uint64_t end = record + length;
  for (std::size_t area = 0; area < kContinuationLimit && at < end; ++area) {
    std::vector<unsigned char> su(static_cast<std::size_t>(end - at));
    if (!image.Read(at, su.data(), su.size())) break;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> next;
    for (std::size_t k = 0; k + 4 <= su.size();) {
      const std::size_t n = su[k + 2];
      if (n < 4 || k + n > su.size()) break;
      const std::string_view sig(reinterpret_cast<const char*>(&su[k]), 2);
      const auto word = [&](std::size_t field) {
        return static_cast<std::uint32_t>(su[k + field] | su[k + field + 1] << 8 |
                                          su[k + field + 2] << 16 |
                                          static_cast<std::uint32_t>(su[k + field + 3]) << 24);
      };
      if (sig == "ST") break;
      if (sig == "NM" && n >= 5 && (su[k + 4] & 0x06) == 0)  // not "." or ".."
        rr.name.append(reinterpret_cast<const char*>(&su[k + 5]), n - 5);
      else if (sig == "SL")
        rr.link = true;
      else if (sig == "RE")
        rr.relocated = true;
      else if (sig == "CL" && n >= 12)
        rr.childLink = word(4);
      else if (sig == "ZF" && n == kZfLength && su[k + 3] == 1 && su[k + 4] == 'p' &&
               su[k + 5] == 'z')
        rr.zisofsAt = at + k;
      else if (sig == "CE" && n >= 28)
        next.emplace(std::uint64_t{word(4)} * kSector + word(12), std::min(word(20), 2048u));
      k += n;
    }
    if (!next || next->second > budget) break;
    budget -= next->second;
    at = next->first;
    end = at + next->second;
  }
  if (rr.name.size() > kNameLimit) rr.name.resize(kNameLimit);
  return rr;
}

// Rock Ridge names are in use when the root's own record begins its system use area with an SP
// entry; its skip count applies to every other record.
std::optional<std::uint8_t> RockRidgeSkip(BinaryReader& image, std::uint32_t rootExtent) {
  const std::uint64_t root = rootExtent * kSector;
  const std::uint8_t idLength = image.U8(root + kRecordIdLength).value_or(0);
  const std::uint64_t at = root + kRecordId + idLength + (idLength % 2 == 0 ? 1 : 0);
  unsigned char sp[7];
  if (!image.Read(at, sp, sizeof sp) || sp[0] != 'S' || sp[1] != 'P' || sp[2] < 7 ||
      sp[4] != 0xBE || sp[5] != 0xEF)
    return std::nullopt;
  return sp[6];
}

// The file records of one directory tree, walked from its root record by the directory records
// themselves (as a supplementary tree has no path table of ours). `budget` bounds the directory
// bytes read, as in listing.
struct TreeFile {
  std::uint64_t pos;  // its identifier is read from there when it is asked for
  std::uint32_t extent, size;
  std::size_t dir;  // index into Tree::dirs
};
struct Tree {
  struct Dir {
    std::string id;
    std::size_t parent;    // the root is its own parent
    std::uint64_t pos;     // its record in its parent's extent; the root's in the descriptor
    std::uint32_t extent;  // its own
  };
  std::vector<Dir> dirs;
  std::vector<TreeFile> files;
  bool complete = true;
};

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
    std::vector<unsigned char> dir(p.length);
    if (!image.Read(begin, dir.data(), dir.size())) continue;
    int index = 0;
    for (std::size_t at = 0; at < dir.size();) {
      const std::uint8_t recordLength = dir[at];
      if (recordLength == 0) {
        at = (at / kSector + 1) * kSector;
        continue;
      }
      const std::size_t idLength =
          at + kRecordIdLength < dir.size() ? dir[at + kRecordIdLength] : 0;
      if (recordLength <= kRecordId || at + recordLength > dir.size() ||
          kRecordId + idLength > recordLength)
        break;
      const auto word = [&](std::uint64_t field) {
        return static_cast<std::uint32_t>(dir[at + field] | dir[at + field + 1] << 8 |
                                          dir[at + field + 2] << 16 |
                                          static_cast<std::uint32_t>(dir[at + field + 3]) << 24);
      };
      std::string id(reinterpret_cast<const char*>(&dir[at + kRecordId]), idLength);
      if (index++ < 2) {
        // The directory's own record and its parent's.
      } else if (dir[at + kRecordFlags] & kDirectoryFlag) {
        if (visited.insert(word(kRecordExtent)).second) {
          tree.dirs.push_back({std::move(id), p.dir, begin + at, word(kRecordExtent)});
          pending.push_back({word(kRecordExtent), word(kRecordLength), tree.dirs.size() - 1});
        }
      } else {
        tree.files.push_back({begin + at, word(kRecordExtent), word(kRecordLength), p.dir});
      }
      at += recordLength;
    }
  }
  return tree;
}

// Joliet identifiers are UCS-2 (UTF-16) big-endian and end at a NUL unit; paths are UTF-8.
std::string JolietName(const std::string& id) {
  std::size_t n = 0;
  while (n + 1 < id.size() && (id[n] != '\0' || id[n + 1] != '\0')) n += 2;
  return Utf8FromUtf16Be(reinterpret_cast<const unsigned char*>(id.data()), n);
}

// A supplementary descriptor of the Joliet kind: its escape sequence names a UCS-2 level.
bool IsJoliet(BinaryReader& image, std::uint64_t descriptor) {
  unsigned char escape[3];
  return image.Read(descriptor + 88, escape, sizeof escape) && escape[0] == '%' &&
         escape[1] == '/' && (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
}

// A file's extent and length. Neither alone finds a file's record in another tree: an empty file
// may be given the extent of the file that follows it, or one extent shared by every empty file.
using ExtentKey = std::pair<std::uint32_t, std::uint32_t>;

// How a tree names its records: ISO 9660 identifiers, with their Rock Ridge names where the tree
// carries them (`rockRidgeSkip` set), or Joliet's UCS-2 ones.
struct TreeNames {
  bool joliet = false;
  std::optional<std::uint8_t> rockRidgeSkip;
};

// The place of each record of a tree as the trees are compared: the folder path and the name,
// each in its richest name (Rock Ridge or Joliet), without a version suffix or the dot left on a
// name without an extension, letters in one case. Made only for the records asked about.
class TreePlaces {
 public:
  TreePlaces(BinaryReader& image, const Tree& tree, TreeNames names)
      : image_(image), tree_(tree), names_(names), dirPaths_(tree.dirs.size()) {}

  const std::string& DirPath(std::size_t dir) {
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
  std::string Place(std::size_t file) {
    const TreeFile& f = tree_.files[file];
    return DirPath(f.dir) + "/" + Name(f.pos);
  }
  // The record's name as paths show it.
  std::string ShownName(std::uint64_t pos) {
    // Joliet's identifiers hold NUL bytes: the whole identifier is read.
    std::string id(image_.U8(pos + kRecordIdLength).value_or(0), '\0');
    if (!image_.Read(pos + kRecordId, id.data(), id.size())) id.clear();
    std::string name;
    if (names_.joliet) {
      name = JolietName(id);
    } else if (names_.rockRidgeSkip) {
      name = ReadSystemUse(image_, pos, *names_.rockRidgeSkip, budget_).name;
    }
    if (name.empty()) name = TextUpToNul(id.data(), id.size());
    name = std::string(WithoutVersion(name));
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    return name;
  }

 private:
  std::string Name(std::uint64_t pos) {
    std::string name = ShownName(pos);
    while (!name.empty() && name.back() == '.') name.pop_back();
    return LowerAscii(name);
  }

  BinaryReader& image_;
  const Tree& tree_;
  TreeNames names_;
  std::vector<std::optional<std::string>> dirPaths_;
  std::uint64_t budget_ = image_.Length();
};

constexpr std::size_t kNoPartner = static_cast<std::size_t>(-1);

// Which primary record each record of another tree is. Records are paired by their place (the
// same folder and name), their extent and size confirming it; a record whose extent and size no
// other record of either tree shares needs no name. Records of one extent and size that no name
// pairs are paired in the order they lie, and noted as unclear: a rebuild must not give them
// different data.
struct TreePairing {
  std::vector<std::size_t> partner;  // per record of the other tree: the primary one, or none
  struct Unclear {
    std::vector<std::size_t> primary, other;  // file indices in each tree
  };
  std::vector<Unclear> unclear;
};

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

// The descriptors from the first one on, up to the terminator: offset and type.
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

// A primary volume descriptor: type 1, "CD001", version 1.
bool IsPrimaryDescriptor(BinaryReader& image, std::uint64_t at) {
  unsigned char head[7];
  return image.Read(at, head, sizeof head) && head[0] == kPrimaryDescriptor &&
         std::string_view(reinterpret_cast<const char*>(head + 1), 5) == "CD001" && head[6] == 1;
}

constexpr std::size_t kSessionLimit = 256;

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

// The image's trees: the primary one and each supplementary one (Joliet, enhanced), whose records
// are paired with the primary ones. `complete` is false when a tree could not be walked whole.
struct OtherTree {
  bool joliet;
  Tree tree;
  TreePairing pairing;
};
struct ImageTrees {
  Tree primary;
  TreeNames primaryNames;
  std::vector<OtherTree> others;
  bool complete = true;
};

// Walks the trees of the image whose first descriptor is at `firstDescriptor`; nothing when it
// has no supplementary tree.
ImageTrees WalkImageTrees(BinaryReader& image, std::uint64_t firstDescriptor) {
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
    OtherTree other{IsJoliet(image, at), WalkTree(image, at + kRootRecord, budget), {}};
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
struct HiddenFile {
  const TreeFile* file;
  std::size_t primaryDir;  // in ImageTrees::primary.dirs
  std::string folder;      // its folder's name in its tree, and its own, as the File Name shows
  std::string name;
  std::string path;  // its folder's path in its tree
};

std::vector<HiddenFile> HiddenFiles(BinaryReader& image, const ImageTrees& trees) {
  std::vector<HiddenFile> hidden;
  std::set<ExtentKey> rowed;  // one row for a file that several other trees hold
  for (const OtherTree& other : trees.others) {
    const std::size_t before = hidden.size();
    const Tree& tree = other.tree;
    if (std::find(other.pairing.partner.begin(), other.pairing.partner.end(), kNoPartner) ==
        other.pairing.partner.end())
      continue;
    TreeNames names;
    names.joliet = other.joliet;
    TreePlaces otherPlaces(image, tree, names),
        primaryPlaces(image, trees.primary, trees.primaryNames);
    std::unordered_map<std::string, std::size_t> primaryDirAt;
    for (std::size_t d = 0; d < trees.primary.dirs.size(); ++d)
      primaryDirAt.emplace(primaryPlaces.DirPath(d), d);
    // Each folder of this tree: the primary folder of the same place, else the one that holds a
    // file of it that both trees hold, else its parent's.
    std::vector<std::size_t> folderOf(tree.dirs.size(), kNoPartner);
    for (std::size_t k = 0; k < tree.files.size(); ++k)
      if (const std::size_t p = other.pairing.partner[k]; p != kNoPartner)
        if (folderOf[tree.files[k].dir] == kNoPartner)
          folderOf[tree.files[k].dir] = trees.primary.files[p].dir;
    std::vector<std::string> shownPaths(tree.dirs.size());
    for (std::size_t d = 0; d < tree.dirs.size(); ++d) {
      if (const auto it = primaryDirAt.find(otherPlaces.DirPath(d)); it != primaryDirAt.end())
        folderOf[d] = it->second;
      else if (folderOf[d] == kNoPartner)
        folderOf[d] = d == 0 ? 0 : folderOf[tree.dirs[d].parent];
      if (d > 0) {
        const std::string& parent = shownPaths[tree.dirs[d].parent];
        const std::string name = PathPart(otherPlaces.ShownName(tree.dirs[d].pos));
        shownPaths[d] = parent.size() >= kPathLengthLimit ? parent
                        : parent.empty()                  ? name
                                                          : parent + "/" + name;
      }
    }
    for (std::size_t k = 0; k < tree.files.size(); ++k) {
      const TreeFile& f = tree.files[k];
      if (other.pairing.partner[k] != kNoPartner || rowed.count({f.extent, f.size})) continue;
      const Tree::Dir& dir = tree.dirs[f.dir];
      hidden.push_back({&f, folderOf[f.dir],
                        f.dir == 0 ? std::string() : otherPlaces.ShownName(dir.pos),
                        otherPlaces.ShownName(f.pos), shownPaths[f.dir]});
    }
    for (std::size_t k = before; k < hidden.size(); ++k)
      rowed.insert({hidden[k].file->extent, hidden[k].file->size});
  }
  return hidden;
}

// The files of one directory extent, in record order.
// Kept small: an image of many files holds one per file until its rows are made. The names lie
// in one text for the whole walk.
struct ListedFile {
  std::uint64_t namesAt;  // the ISO 9660 name, then the Rock Ridge name (empty when none)
  std::uint32_t fileNameLength, rockRidgeLength;
  std::uint32_t extent, size;
  std::uint64_t pos;
  bool continued;  // a part of a file in several extents that another part follows
  bool zisofs;     // stored compressed

  std::string_view FileName(const std::string& names) const {
    return std::string_view(names).substr(namesAt, fileNameLength);
  }
  std::string_view RockRidgeName(const std::string& names) const {
    return std::string_view(names).substr(namesAt + fileNameLength, rockRidgeLength);
  }
};

// Where each directory sits in the Rock Ridge view: its parent's extent and its own name, by its
// extent. A relocated directory sits where its CL stand-in is, not under rr_moved.
struct ViewPlace {
  std::uint32_t parent;
  std::string name;
};
using ViewPlaces = std::unordered_map<std::uint32_t, ViewPlace>;

// The parts of files recorded in several extents, by the position of each part's record.
using FilesInExtents = std::unordered_map<std::uint64_t, FileExtents>;

// A file in several extents is recorded as consecutive records of one identifier, each but the
// last flagged; every part learns the whole list.
void JoinExtents(const std::vector<ListedFile>& files, const std::string& names,
                 FilesInExtents& joined) {
  for (std::size_t first = 0; first < files.size();) {
    std::size_t last = first;
    while (files[last].continued && last + 1 < files.size() &&
           files[last + 1].FileName(names) == files[first].FileName(names))
      ++last;
    if (last > first) {
      auto extents = std::make_shared<std::vector<FileExtent>>();
      for (std::size_t k = first; k <= last; ++k)
        extents->push_back({files[k].extent * kSector, files[k].size, files[k].pos});
      for (std::size_t k = first; k <= last; ++k) joined[files[k].pos] = extents;
    }
    first = last + 1;
  }
}

// `budget` is what is left of the directory bytes the whole walk may read: each byte of a sane
// image belongs to one directory at most, so the walk never reads more than the image holds.
// With Rock Ridge (`rockRidgeSkip` set), symbolic links and the stand-ins of relocated
// directories hold no data of their own and get no row; `places` learns the view's directories.
void ListIsoDirectory(BinaryReader& image, const IsoDirectory& dir, ReaderRun& run,
                      std::uint64_t& budget, std::optional<std::uint8_t> rockRidgeSkip,
                      ViewPlaces& places, std::uint64_t& continuationBudget, std::string& names,
                      std::vector<ListedFile>& files) {
  const std::uint64_t p = dir.extent * kSector;
  const auto ownLength = image.U8(p);
  const auto dataLength = image.U32LE(p + kRecordLength);
  if (!ownLength || !dataLength) {
    run.Damaged("a directory extent lies beyond the end of the file");
    return;
  }
  std::uint64_t end = p + *dataLength;
  if (end > image.Length()) {
    run.Damaged("a directory extent runs past the end of the file");
    end = image.Length();
  }
  if (end - p > budget) {
    run.Damaged("its directories hold more bytes than the image");
    budget = 0;
    return;
  }
  budget -= end - p;
  // Room for as many files as records of the shortest length fit, so the list never moves.
  files.reserve(static_cast<std::size_t>((end - p) / (kRecordId + 1)));
  // The directory's own record and its parent's produce no rows.
  std::uint64_t at = p + *ownLength;
  at += at < end ? image.U8(at).value_or(0) : 0;
  while (at < end) {
    const auto lengthByte = image.U8(at);
    if (!lengthByte) {
      run.Damaged("a directory record runs past the end of the file");
      break;
    }
    const std::uint8_t length = *lengthByte;
    if (length == 0) {
      // The rest of the sector is unused; a zero at a sector's start skips that whole sector.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    // The whole record in one read (its fixed part at least), so that a directory's reads make
    // one range of table bytes rather than one per record.
    unsigned char head[256];
    const bool whole = image.Read(at, head, std::max<std::size_t>(length, kRecordId));
    if (!whole && !image.Read(at, head, kRecordId)) {
      run.Damaged("a directory record runs past the end of the file");
      break;
    }
    const std::uint32_t extent = LoadLe32(head + kRecordExtent);
    const std::uint32_t size = LoadLe32(head + kRecordLength);
    const std::uint8_t flags = head[kRecordFlags];
    const std::uint8_t idLength = head[kRecordIdLength];
    // The identifier lies in the record read, unless it claims to run past the record's end.
    const auto id = whole && kRecordId + idLength <= length
                        ? TextUpToNul(reinterpret_cast<const char*>(head) + kRecordId, idLength)
                        : ReadText(image, at + kRecordId, idLength);
    if (!id) {
      run.Damaged("a directory record runs past the end of the file");
      break;
    }
    std::string fileName(WithoutVersion(*id));
    RockRidge rr;
    if (rockRidgeSkip) rr = ReadSystemUse(image, at, *rockRidgeSkip, continuationBudget);
    if (rr.childLink) {
      places[*rr.childLink] = {dir.extent, rr.name.empty() ? fileName : rr.name};
    } else if (flags & kDirectoryFlag) {
      if (rockRidgeSkip && !rr.relocated)
        places[extent] = {dir.extent, rr.name.empty() ? fileName : rr.name};
    } else if (!rr.link) {
      files.push_back({names.size(), static_cast<std::uint32_t>(fileName.size()),
                       static_cast<std::uint32_t>(rr.name.size()), extent, size, at,
                       (flags & kMultiExtentFlag) != 0, rr.zisofsAt.has_value()});
      names += fileName;
      names += rr.name;
    }
    at += length;
  }
}

struct ListedDirectory {
  const IsoDirectory* dir = nullptr;
  std::string path;          // full path on the disc, in ISO 9660 names
  std::size_t firstRow = 0;  // its rows, in the order they were made
  std::size_t rows = 0;
  std::size_t firstHiddenRow = 0;  // and those of the files only another tree holds
  std::size_t hiddenRows = 0;
  std::vector<ListedFile> files;  // kept only until a view names them
};

// A directory's path in the Rock Ridge view; nothing when its place is not known all the way up
// or the path grows past any real disc's.
std::optional<std::string> RockRidgePath(const ViewPlaces& places, std::uint32_t rootExtent,
                                         std::uint32_t extent) {
  std::vector<const std::string*> parts;
  std::size_t length = 0;
  while (extent != rootExtent) {
    const auto it = places.find(extent);
    if (it == places.end()) return std::nullopt;
    parts.push_back(&it->second.name);
    length += it->second.name.size() + 1;
    if (parts.size() > kPathDepthLimit || length > kPathLengthLimit) return std::nullopt;
    extent = it->second.parent;
  }
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += PathPart(**it);
  }
  return path;
}

// Rock Ridge names are bytes in the code page of the system that mastered the image, like any
// archive's names; `auto` chooses from every directory and file name the view holds.
NameEncoding RockRidgeEncoding(NameEncoding choice, const ViewPlaces& places,
                               const std::vector<ListedDirectory>& listed,
                               const std::string& names) {
  if (choice != NameEncoding::kAuto) return choice;
  NameEncodingGuess guess;
  for (const auto& [extent, place] : places)
    if (!IsAsciiName(place.name)) guess.Add(place.name);
  for (const ListedDirectory& dir : listed)
    for (const ListedFile& file : dir.files)
      if (!guess.Settled() && !IsAsciiName(file.RockRidgeName(names)))
        guess.Add(file.RockRidgeName(names));
  return guess.Result();
}

bool HasJoliet(BinaryReader& image, std::uint64_t firstDescriptor) {
  for (const auto& [at, type] : VolumeDescriptors(image, firstDescriptor))
    if (type == kSupplementaryDescriptor && IsJoliet(image, at)) return true;
  return false;
}

// Each primary file's path in the image's Joliet tree, by the position of its primary record.
std::unordered_map<std::uint64_t, std::string> JolietPaths(BinaryReader& image,
                                                           const ImageTrees& trees) {
  std::unordered_map<std::uint64_t, std::string> paths;
  for (const OtherTree& other : trees.others) {
    if (!other.joliet) continue;
    const Tree& tree = other.tree;
    // A directory comes after its parent in the walk, so its path is known by then.
    std::vector<std::optional<std::string>> dirPaths(tree.dirs.size());
    if (!dirPaths.empty()) dirPaths[0] = "";
    for (std::size_t k = 1; k < tree.dirs.size(); ++k) {
      const auto& parent = dirPaths[tree.dirs[k].parent];
      const std::string name = PathPart(JolietName(tree.dirs[k].id));
      if (parent && !name.empty() && parent->size() + name.size() < kPathLengthLimit)
        dirPaths[k] = parent->empty() ? name : *parent + "/" + name;
    }
    TreePlaces places(image, tree, {true, std::nullopt});
    for (std::size_t k = 0; k < tree.files.size(); ++k) {
      const std::size_t partner = other.pairing.partner[k];
      if (partner == kNoPartner) continue;
      const TreeFile& file = tree.files[k];
      const std::string name = PathPart(places.ShownName(file.pos));
      const auto& dirPath = dirPaths[file.dir];
      if (dirPath && !name.empty())
        paths[trees.primary.files[partner].pos] = dirPath->empty() ? name : *dirPath + "/" + name;
    }
    break;
  }
  return paths;
}

// Reads, so that the listing records them as table, what a rebuild must keep in place: the
// descriptor set at `first` with its terminator, and every path table of its primary and
// supplementary descriptors, the big-endian ones that the walk does not read included. In an
// image of several sessions the newest session's lie after the data of the older ones. `budget`
// bounds the path table bytes read, as no sane image holds more than its length.
void ReadDescriptorSet(BinaryReader& image, std::uint64_t first, std::uint32_t addedSectors,
                       std::uint64_t& budget) {
  unsigned char sector[kSector];
  const auto descriptors = VolumeDescriptors(image, first);
  image.Read(first + descriptors.size() * kSector, sector, sizeof sector);  // the terminator
  for (const auto& [at, type] : descriptors) {
    if (!image.Read(at, sector, sizeof sector) ||
        (type != kPrimaryDescriptor && type != kSupplementaryDescriptor))
      continue;
    const std::uint32_t size = LoadLe32(sector + kPathTableSize);
    for (std::uint64_t field = kPathTableSector; field < kPathTableSector + 16; field += 4) {
      const unsigned char* word = sector + field;
      const std::uint32_t table =
          field < kPathTableSector + 8
              ? LoadLe32(word)
              : std::uint32_t{word[0]} << 24 | word[1] << 16 | word[2] << 8 | word[3];
      const std::uint64_t begin = (std::uint64_t{table} + addedSectors) * kSector;
      if (table == 0 || size > budget || !image.Contains(begin, size)) continue;
      budget -= size;
      unsigned char part[kSector];
      for (std::uint64_t done = 0; done < size; done += kSector)
        image.Read(begin + done, part,
                   static_cast<std::size_t>(std::min<std::uint64_t>(kSector, size - done)));
    }
  }
}

// `firstDescriptor` is the volume's; the newest session's descriptors are listed.
void ListIsoImage(const ListingRequest& request, Listing& listing, std::uint64_t firstDescriptor,
                  std::uint32_t addedSectors, const char* seekError) {
  // Joliet and UDF names are made UTF-8 from UTF-16 as they are read, and Rock Ridge names are
  // decoded here, as paths are made of them.
  listing.namesAreText = true;
  std::uint32_t tableSector = 0;
  std::uint32_t tableSize = 0;
  std::uint64_t descriptorOffset = firstDescriptor;
  {
    BinaryReader image;
    if (!image.Open(request.archive)) {
      listing.message = "Unable to open ISO file. ERROR 1";
      return;
    }
    if (image.Length() == 0) {
      listing.message = request.archiveName + " is empty: it holds no image to list.";
      return;
    }
    if (image.Length() < descriptorOffset) {
      listing.message = seekError;
      return;
    }
    descriptorOffset = SessionDescriptors(image, firstDescriptor).back();
    const auto size = image.U32LE(descriptorOffset + kPathTableSize);
    const auto sector = image.U32LE(descriptorOffset + kPathTableSector);
    if (!image.Contains(descriptorOffset, kSector) || !size || !sector) {
      listing.message = "Unable to read MyIsoPVD. ERROR 3";
      return;
    }
    tableSize = *size;
    tableSector = *sector;
  }

  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& image = run.Archive();
  if (!image.IsOpen()) return;
  std::uint64_t pathTableBudget = image.Length();
  ReadDescriptorSet(image, firstDescriptor, addedSectors, pathTableBudget);
  if (descriptorOffset != firstDescriptor)
    ReadDescriptorSet(image, descriptorOffset, addedSectors, pathTableBudget);

  // The directory list, ordered by parent number; equal parents keep the path table's order.
  std::vector<IsoDirectory> dirs;
  const std::uint64_t tableStart = (std::uint64_t{tableSector} + addedSectors) * kSector;
  const std::uint64_t tableEnd = tableStart + tableSize;
  for (std::uint64_t at = tableStart; at < tableEnd;) {
    const auto idLength = image.U8(at);
    const auto extent = image.U32LE(at + 2);
    const auto parent = image.U16LE(at + 6);
    const auto id = idLength && image.Contains(at + 8, *idLength)
                        ? ReadText(image, at + 8, *idLength)
                        : std::nullopt;
    if (!id || !extent || !parent) {
      run.Damaged("its path table runs past the end of the file");
      break;
    }
    dirs.push_back({*id, *extent, *parent, static_cast<std::uint32_t>(dirs.size() + 1)});
    at += 8u + *idLength + (*idLength & 1u);
  }
  if (dirs.empty() && tableSize == 0) run.Damaged("its path table is empty");
  const std::vector<IsoDirectory> inTableOrder = dirs;
  std::stable_sort(dirs.begin(), dirs.end(), [](const IsoDirectory& a, const IsoDirectory& b) {
    return a.parent < b.parent;
  });

  const std::uint32_t rootExtent = inTableOrder.empty() ? 0 : inTableOrder.front().extent;
  const std::optional<std::uint8_t> rockRidgeSkip =
      inTableOrder.empty() ? std::nullopt : RockRidgeSkip(image, rootExtent);
  // Paths take the names of the richest view the image carries: UDF, then Rock Ridge, then
  // Joliet, unless the ISO 9660 names were asked for. A view is known only once the whole tree is
  // walked, so its directories keep their file lists until then.
  const std::uint64_t volumeStart = firstDescriptor - 16 * kSector;
  const bool udfNamesFiles =
      request.paths && !request.isoNames && HoldsUdfVolume(image, volumeStart);
  const bool viewNamesFiles =
      request.paths && !request.isoNames &&
      (rockRidgeSkip || HasJoliet(image, descriptorOffset) || udfNamesFiles);
  // The extent and size of each primary file, kept while another tree may need them.
  const auto descriptors = VolumeDescriptors(image, descriptorOffset);
  const bool hasOtherTree = std::any_of(descriptors.begin(), descriptors.end(), [](const auto& d) {
    return d.second == kSupplementaryDescriptor;
  });
  std::vector<std::uint64_t> primaryKeys;  // extent, then size
  std::vector<ListedDirectory> listed;
  ViewPlaces places;
  FilesInExtents filesInExtents;
  std::vector<ListedFile> files;
  std::string names;  // of the directory's files, or of every file while a view waits for them
  std::string logText;
  std::uint64_t continuationBudget = image.Length();
  // The root's own record continues its system use area (the ER entry) in an area of its own,
  // read here so that a rebuild keeps it as table.
  if (rockRidgeSkip) ReadSystemUse(image, rootExtent * kSector, 0, continuationBudget);
  // Each extent is listed once: directories that share one would multiply the rows without end.
  std::unordered_set<std::uint32_t> listedExtents;
  std::uint64_t budget = image.Length();

  // One row, filled anew for each file, so that its texts keep their room.
  Entry row;
  std::string mapped;
  // A file's whole name, as the log shows it: the directory's identifier and the file's.
  const auto wholeName = [&](const IsoDirectory& dir, std::string_view fileName) {
    logText.assign(dir.identifier).append(1, '\\').append(fileName);
    return std::string_view(logText);
  };
  // The row's name: the whole name cut to the longest name shown.
  const auto setName = [&](std::string_view whole) {
    row.name.assign(whole.substr(0, kNameLimit));
  };
  // The row's path on the disc in ISO 9660 names; none is stored where the name makes it, as for
  // a file of the root or of a folder below it.
  const auto setIsoPath = [&](const ListedDirectory& dir, std::string_view fileName) {
    row.path.assign(dir.path);
    if (!row.path.empty()) row.path += '/';
    row.path += IsoPathName(fileName);
    EntryRelativePathInto(mapped, row.name);
    if (row.path == mapped) row.path.clear();
  };
  const auto add = [&](const ListedDirectory& dir, const ListedFile& file, std::size_t index,
                       std::string_view whole) {
    const std::string_view fileName = file.FileName(names);
    row.number = static_cast<std::uint32_t>(index + 1);
    setName(whole);
    row.start = file.extent * kSector;
    row.size = file.size;
    row.pos = file.pos;
    row.type = TypeOf(fileName);
    if (viewNamesFiles || !request.paths)
      row.path.clear();
    else
      setIsoPath(dir, fileName);
    row.extents = nullptr;
    if (!filesInExtents.empty())
      if (const auto it = filesInExtents.find(file.pos); it != filesInExtents.end())
        row.extents = it->second;
    row.zisofs = file.zisofs && !row.extents;
    run.AddRow(row);
  };

  // Rows are made directory by directory as the walk goes; the order shown is made at the end.
  for (const auto& dir : dirs) {
    if (budget == 0) break;
    if (!listedExtents.insert(dir.extent).second) {
      run.Damaged("two directories share one extent");
      continue;
    }
    files.clear();
    if (!viewNamesFiles) names.clear();
    ListIsoDirectory(image, dir, run, budget, rockRidgeSkip, places, continuationBudget, names,
                     files);
    if (files.empty()) continue;
    filesInExtents.clear();
    JoinExtents(files, names, filesInExtents);
    ListedDirectory& block = listed.emplace_back();
    block.dir = &dir;
    block.path = FullPath(inTableOrder, dir);
    block.firstRow = run.RowsAdded();
    block.rows = files.size();
    if (hasOtherTree)
      for (const ListedFile& f : files)
        primaryKeys.push_back(std::uint64_t{f.extent} << 32 | f.size);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string_view whole = wholeName(dir, files[i].FileName(names));
      run.Log(files[i].extent, files[i].size, files[i].pos, whole);
      add(block, files[i], i, whole);
    }
    if (viewNamesFiles) block.files = files;
  }

  // The other trees are walked whole, so that a rebuild keeps their records as table. They are
  // paired with the primary one only where that names paths, or where one may hold a file that
  // the primary tree lacks: more records of an extent and size than the primary tree has.
  ImageTrees trees;
  if (hasOtherTree) {
    bool pair = viewNamesFiles && !rockRidgeSkip;
    std::sort(primaryKeys.begin(), primaryKeys.end());
    std::uint64_t otherBudget = image.Length();
    for (const auto& [at, type] : descriptors) {
      if (type != kSupplementaryDescriptor || pair) continue;
      const Tree other = WalkTree(image, at + kRootRecord, otherBudget);
      std::vector<std::uint64_t> keys;
      keys.reserve(other.files.size());
      for (const TreeFile& f : other.files) keys.push_back(std::uint64_t{f.extent} << 32 | f.size);
      std::sort(keys.begin(), keys.end());
      pair = !std::includes(primaryKeys.begin(), primaryKeys.end(), keys.begin(), keys.end());
    }
    std::vector<std::uint64_t>().swap(primaryKeys);
    if (pair) trees = WalkImageTrees(image, descriptorOffset);
  }

  if (viewNamesFiles) {
    std::unordered_map<std::uint64_t, std::string> viewPaths;  // by record position
    if (rockRidgeSkip) {
      NameDecoder decoder(RockRidgeEncoding(request.nameEncoding, places, listed, names));
      run.NamesDecodedAs(decoder.Encoding());
      for (auto& [extent, place] : places)
        if (!IsAsciiName(place.name)) place.name = decoder.Text(place.name);
      for (const ListedDirectory& dir : listed) {
        const auto path = RockRidgePath(places, rootExtent, dir.dir->extent);
        for (const ListedFile& file : dir.files) {
          const std::string_view rrName = file.RockRidgeName(names);
          const std::string name =
              PathPart(rrName.empty()        ? std::string(IsoPathName(file.FileName(names)))
                       : IsAsciiName(rrName) ? std::string(rrName)
                                             : decoder.Text(rrName));
          viewPaths[file.pos] = path ? (path->empty() ? name : *path + "/" + name)
                                     : (dir.path.empty() ? name : dir.path + "/" + name);
        }
      }
    } else {
      viewPaths = JolietPaths(image, trees);
    }
    if (udfNamesFiles) {
      // The UDF tree is read apart: its structures are no table of the ISO 9660 listing.
      BinaryReader udfImage;
      std::vector<IsoRecord> records;
      for (const ListedDirectory& dir : listed)
        for (const ListedFile& file : dir.files)
          records.push_back({file.pos, std::uint64_t{file.extent} * kSector, file.size});
      if (udfImage.Open(request.archive))
        for (auto& [pos, path] : UdfPaths(udfImage, volumeStart, records))
          viewPaths[pos] = std::move(path);
    }
    // Files of same-named folders in different places keep their own files on disk. Each view
    // path is used once, and let go as it is.
    for (ListedDirectory& dir : listed) {
      for (std::size_t i = 0; i < dir.files.size(); ++i) {
        const ListedFile& file = dir.files[i];
        if (auto node = viewPaths.extract(file.pos); !node.empty()) {
          row.path = std::move(node.mapped());
        } else {
          const std::string_view fileName = file.FileName(names);
          setName(wholeName(*dir.dir, fileName));
          setIsoPath(dir, fileName);
        }
        if (!row.path.empty()) run.SetRowPath(dir.firstRow + i, row.path);
      }
      std::vector<ListedFile>().swap(dir.files);
    }
  }

  // Files that only another tree holds (hidden from the primary one): each is a row after the
  // files of its folder, numbered on from them, named by its folder and name in its own tree.
  const std::vector<HiddenFile> hidden =
      dirs.empty() ? std::vector<HiddenFile>() : HiddenFiles(image, trees);
  if (!hidden.empty()) {
    std::unordered_map<std::uint32_t, const IsoDirectory*> dirAt;
    for (const IsoDirectory& d : dirs) dirAt.emplace(d.extent, &d);
    const IsoDirectory* root = &*std::find_if(dirs.begin(), dirs.end(),
                                              [](const IsoDirectory& d) { return d.number == 1; });
    std::vector<std::pair<const IsoDirectory*, const HiddenFile*>> inFolders;
    for (const HiddenFile& h : hidden) {
      // The folder as the path table lists it, or the nearest one above it that is listed.
      const IsoDirectory* folder = nullptr;
      for (std::size_t d = h.primaryDir;; d = trees.primary.dirs[d].parent) {
        if (const auto it = dirAt.find(trees.primary.dirs[d].extent); it != dirAt.end()) {
          folder = it->second;
          break;
        }
        if (d == 0) break;
      }
      if (!folder) folder = root;
      auto block = std::find_if(listed.begin(), listed.end(),
                                [&](const ListedDirectory& b) { return b.dir == folder; });
      if (block == listed.end()) {
        // A folder whose files the primary tree hides all: listed where the walk meets it.
        block =
            listed.insert(std::find_if(listed.begin(), listed.end(),
                                       [&](const ListedDirectory& b) { return b.dir > folder; }),
                          ListedDirectory{});
        block->dir = folder;
        block->path = FullPath(inTableOrder, *folder);
      }
      inFolders.emplace_back(folder, &h);
    }
    std::unordered_map<const IsoDirectory*, std::size_t> blockOf;
    for (std::size_t b = 0; b < listed.size(); ++b) blockOf.emplace(listed[b].dir, b);
    std::stable_sort(inFolders.begin(), inFolders.end(), [&](const auto& a, const auto& b) {
      return blockOf.at(a.first) < blockOf.at(b.first);
    });
    for (const auto& [folder, h] : inFolders) {
      ListedDirectory& block = listed[blockOf.at(folder)];
      if (block.hiddenRows == 0) block.firstHiddenRow = run.RowsAdded();
      const std::string whole = h->folder + "\\" + h->name;
      run.Log(h->file->extent, h->file->size, h->file->pos, whole);
      row.number = static_cast<std::uint32_t>(block.rows + ++block.hiddenRows);
      setName(whole);
      row.start = std::uint64_t{h->file->extent} * kSector;
      row.size = h->file->size;
      row.pos = h->file->pos;
      row.type = TypeOf(h->name);
      row.extents = nullptr;
      row.path.clear();
      if (request.paths) {
        std::string folderPath = block.path;
        if (viewNamesFiles && rockRidgeSkip)
          folderPath = RockRidgePath(places, rootExtent, block.dir->extent).value_or(block.path);
        else if (viewNamesFiles)
          folderPath = h->path;
        row.path = folderPath.empty() ? PathPart(h->name) : folderPath + "/" + PathPart(h->name);
      }
      run.AddRow(row);
    }
  }

  // Each directory's files are inserted from the second row on, numbered from 1, so the first
  // file listed stays on top and later directories come above earlier ones. The rows after the
  // first are turned end to end, which puts the directories' blocks in that order, each block
  // backwards; each block is then turned back.
  if (!hidden.empty()) {
    // The same order, each folder's hidden files after its own.
    std::vector<std::size_t> from;
    from.reserve(run.RowsAdded());
    const auto addBlock = [&](const ListedDirectory& b, std::size_t skip) {
      for (std::size_t k = skip; k < b.rows; ++k) from.push_back(b.firstRow + k);
      for (std::size_t k = 0; k < b.hiddenRows; ++k) from.push_back(b.firstHiddenRow + k);
    };
    const ListedDirectory& top = listed.front();
    if (top.rows > 0) from.push_back(top.firstRow);
    for (auto it = listed.rbegin(); it != std::prev(listed.rend()); ++it) addBlock(*it, 0);
    addBlock(top, top.rows > 0 ? 1 : 0);
    run.OrderRows(from);
  } else if (!listed.empty()) {
    const std::size_t rows = run.RowsAdded();
    run.ReverseRows(1, rows);
    std::size_t at = 1;
    for (auto it = listed.rbegin(); it != std::prev(listed.rend()); ++it) {
      run.ReverseRows(at, at + it->rows);
      at += it->rows;
    }
    run.ReverseRows(at, rows);
  }
  run.SetCount(run.RowsAdded());
}

// The directory record's extent (in sectors) and data length, each in both byte orders. An empty
// file's record points at sector 0, at no data: where the next data lands may be the boot
// catalog, and a reader that finds two records at the catalog's sector takes both for it.
bool WriteDirectoryRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                          std::uint64_t size) {
  const auto sector = static_cast<std::uint32_t>(size == 0 ? 0 : start / kSector);
  const auto length = static_cast<std::uint32_t>(size);
  return records.Holds(pos + 2, 16) && records.Le32(pos + 2, sector) &&
         records.Be32(pos + 6, sector) && records.Le32(pos + 10, length) &&
         records.Be32(pos + 14, length);
}

// The records of each supplementary tree (Joliet, enhanced) get the new extent and length of the
// appended file whose primary record is their partner.
bool RewriteOtherTrees(RecordFile& records, const ImageTrees& trees,
                       const AppendedEntries& appended,
                       const std::unordered_map<std::uint64_t, std::size_t>& byPos) {
  bool ok = trees.complete;
  for (const OtherTree& other : trees.others)
    for (std::size_t k = 0; k < other.tree.files.size(); ++k)
      if (const std::size_t partner = other.pairing.partner[k]; partner != kNoPartner)
        if (const auto it = byPos.find(trees.primary.files[partner].pos); it != byPos.end()) {
          const AppendedEntry entry = appended[it->second];
          ok =
              WriteDirectoryRecord(records, other.tree.files[k].pos, entry.start, entry.size) && ok;
        }
  return ok;
}

// Why the rebuild would leave a supplementary tree's record at other data than its file's: records
// that no name pairs, of one extent and size, whose files would no longer share their data.
std::optional<std::string> UnclearRecords(BinaryReader& original, std::uint64_t descriptorOffset,
                                          const EntryList& rows,
                                          const std::vector<std::uint64_t>& newSizes) {
  const ImageTrees trees = WalkImageTrees(original, descriptorOffset);
  std::unordered_map<std::uint64_t, std::size_t> rowAt;
  for (const OtherTree& other : trees.others) {
    for (const TreePairing::Unclear& unclear : other.pairing.unclear) {
      if (rowAt.empty())
        for (std::size_t r = 0; r < rows.Count(); ++r) rowAt.emplace(rows.Pos(r), r);
      std::vector<std::size_t> members;
      for (const std::size_t k : unclear.primary)
        if (const auto it = rowAt.find(trees.primary.files[k].pos); it != rowAt.end())
          members.push_back(it->second);
      for (const std::size_t k : unclear.other)
        if (const auto it = rowAt.find(other.tree.files[k].pos); it != rowAt.end())
          members.push_back(it->second);
      const bool newData = std::any_of(members.begin(), members.end(), [&](std::size_t r) {
        return rows.Checked(r) && (rows.Size(r) > 0 || newSizes[r] > 0);
      });
      if (!newData) continue;
      std::string names;
      for (const std::size_t r : members)
        names += (names.empty() ? "" : ", ") + Printable(rows[r].name);
      return std::string("the ") + (other.joliet ? "Joliet" : "supplementary") + " records of " +
             names +
             " cannot be told apart (one extent and size, and names unlike the ISO 9660 ones); "
             "uncheck them to keep their data as it is";
    }
  }
  return std::nullopt;
}

// A boot image mastered with a boot information table (an isolinux-style loader reads it) holds
// at bytes 8-23 the primary descriptor's sector, its own sector, its length and the sum of its
// 32-bit words from byte 64 on (the last one padded with zeros).
constexpr std::uint64_t kBootInfoTable = 8;
constexpr std::uint64_t kBootInfoSummed = 64;
constexpr std::uint32_t kPrimaryDescriptorSector = 16;

// The sum of the words of the `size` bytes at `at` from byte 64 on; nothing when they cannot be
// read: in the open image or in the rebuilt one.
template <typename Image>
std::optional<std::uint32_t> BootInfoChecksum(Image& image, std::uint64_t at, std::uint64_t size) {
  std::uint32_t sum = 0;
  std::vector<unsigned char> block(std::min<std::uint64_t>(size, 1 << 16) + 4);
  for (std::uint64_t done = kBootInfoSummed; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1 << 16));
    if (!image.Read(at + done, block.data(), n)) return std::nullopt;
    std::fill_n(block.data() + n, 4, 0);
    for (std::size_t k = 0; k < n; k += 4) sum += LoadLe32(&block[k]);
    done += n;
  }
  return sum;
}

// Rewrites the boot information table of a boot image the rebuild wrote at `entry`, where the
// open image carried a sound one: every word as it was, the sum over the image's bytes then.
bool FixBootInfoTable(RecordFile& records, BinaryReader& original, const AppendedEntry& entry) {
  const auto oldSize = original.U32LE(entry.pos + kRecordLength);
  unsigned char table[16];
  if (!oldSize || *oldSize < kBootInfoSummed || entry.size < kBootInfoSummed ||
      !original.Read(entry.oldStart + kBootInfoTable, table, sizeof table) ||
      LoadLe32(table) != kPrimaryDescriptorSector ||
      LoadLe32(table + 4) != entry.oldStart / kSector || LoadLe32(table + 8) != *oldSize ||
      BootInfoChecksum(original, entry.oldStart, *oldSize) != LoadLe32(table + 12))
    return true;
  const auto sum = BootInfoChecksum(records, entry.start, entry.size);
  const std::uint64_t at = entry.start + kBootInfoTable;
  return sum && records.Le32(at, kPrimaryDescriptorSector) &&
         records.Le32(at + 4, static_cast<std::uint32_t>(entry.start / kSector)) &&
         records.Le32(at + 8, static_cast<std::uint32_t>(entry.size)) &&
         records.Le32(at + 12, *sum);
}

// A bootable image's boot catalog names the sector of each boot image (its load RBA), and the
// boot record names the catalog's sector: both follow the files the rebuild moved, and a boot
// image's information table follows its place and bytes. `byOldStart` holds the appended files
// that had data, by their old start.
bool FixBootCatalog(RecordFile& records, BinaryReader& original, std::uint64_t bootRecord,
                    const AppendedEntries& appended,
                    const std::unordered_map<std::uint64_t, std::size_t>& byOldStart) {
  char system[kElTorito.size()];
  if (!original.Read(bootRecord + 7, system, sizeof system) ||
      std::string_view(system, sizeof system) != kElTorito)
    return true;
  const auto catalogSector = original.U32LE(bootRecord + kBootCatalogPointer);
  if (!catalogSector) return true;
  std::uint64_t catalog = *catalogSector * kSector;
  std::uint64_t catalogLength = kSector;
  bool ok = true;
  if (const auto it = byOldStart.find(catalog); it != byOldStart.end()) {
    catalog = appended[it->second].start;
    catalogLength = appended[it->second].size;
    ok = records.Le32(bootRecord + kBootCatalogPointer,
                      static_cast<std::uint32_t>(catalog / kSector));
  }
  // The catalog as the rebuilt image holds it; one that does not begin with a validation entry
  // (header 1, key 55 AA) is not touched.
  std::vector<unsigned char> cat(static_cast<std::size_t>(std::min<std::uint64_t>(
      catalogLength, records.Holds(catalog, 0) ? records.Length() - catalog : 0)));
  if (cat.size() < 64 || !records.Read(catalog, cat.data(), cat.size()) || cat[0] != 1 ||
      cat[30] != 0x55 || cat[31] != 0xAA)
    return ok;
  const auto fixEntry = [&](std::size_t entry) {
    const std::uint64_t rba = cat[entry + 8] | cat[entry + 9] << 8 | cat[entry + 10] << 16 |
                              static_cast<std::uint32_t>(cat[entry + 11]) << 24;
    if (const auto it = byOldStart.find(rba * kSector); it != byOldStart.end()) {
      const AppendedEntry boot = appended[it->second];
      ok = records.Le32(catalog + entry + 8, static_cast<std::uint32_t>(boot.start / kSector)) &&
           FixBootInfoTable(records, original, boot) && ok;
    }
  };
  fixEntry(32);  // the initial (default) entry
  // Section headers (0x90, the last one 0x91), each followed by its entries; an entry whose
  // media byte has bit 5 set is followed by extension entries (0x44).
  for (std::size_t at = 64; at + 32 <= cat.size();) {
    const std::uint8_t header = cat[at];
    if (header != 0x90 && header != 0x91) break;
    const std::size_t count = cat[at + 2] | cat[at + 3] << 8;
    at += 32;
    for (std::size_t k = 0; k < count && at + 32 <= cat.size(); ++k) {
      fixEntry(at);
      bool more = (cat[at + 1] & 0x20) != 0;
      at += 32;
      while (more && at + 32 <= cat.size() && cat[at] == 0x44) {
        more = (cat[at + 1] & 0x20) != 0;
        at += 32;
      }
    }
    if (header == 0x91) break;
  }
  return ok;
}

// A zisofs file the rebuild wrote from an edited file is stored plain: its ZF entry becomes a
// padding entry (PD) of the same length, which every reader steps over, so the record keeps its
// length and every reader reads the bytes written. An entry carried over keeps its ZF.
bool DropZisofsEntries(RecordFile& records, BinaryReader& original, std::uint64_t primary,
                       const AppendedEntries& appended) {
  const auto rootExtent = original.U32LE(primary + kRootRecord + kRecordExtent);
  const auto skip = rootExtent ? RockRidgeSkip(original, *rootExtent) : std::nullopt;
  if (!skip) return true;
  std::uint64_t budget = original.Length();
  bool ok = true;
  for (const AppendedEntry& entry : appended) {
    if (entry.carried) continue;
    if (const auto at = ReadSystemUse(original, entry.pos, *skip, budget).zisofsAt) {
      const unsigned char padding[kZfLength] = {'P', 'D', kZfLength, 1};
      ok = records.Write(*at, padding, sizeof padding) && ok;
    }
  }
  return ok;
}

// After a rebuild the image is consistent for every reader: each volume descriptor states the
// new length, the other trees point where the primary one does, and a boot catalog finds its
// boot images.
template <std::uint64_t kDescriptorOffset>
bool FixVolumeDescriptors(RecordFile& records, const RebuildFacts& facts) {
  // The volume begins sixteen sectors before its first descriptor.
  constexpr std::uint64_t kVolumeStart = kDescriptorOffset - 16 * kSector;
  const std::uint64_t sectors = facts.rebuiltLength > kVolumeStart
                                    ? (facts.rebuiltLength - kVolumeStart + kSector - 1) / kSector
                                    : 0;
  BinaryReader& original = facts.original;
  std::unordered_map<std::uint64_t, std::size_t> byPos, byOldStart;
  for (std::size_t k = 0; k < facts.appended.size(); ++k) {
    const AppendedEntry entry = facts.appended[k];
    byPos.emplace(entry.pos, k);
    if (original.U32LE(entry.pos + kRecordLength).value_or(0) > 0)
      byOldStart.emplace(entry.oldStart, k);
  }
  // The newest session's descriptors are the ones the listing read; in an image of several
  // sessions they count the session's own sectors.
  const std::uint64_t session = SessionDescriptors(original, kDescriptorOffset).back();
  const std::uint64_t sessionSectors = (session - kDescriptorOffset) / kSector;
  const auto descriptors = VolumeDescriptors(original, session);
  bool ok = true;
  if (!facts.appended.empty())
    ok = RewriteOtherTrees(records, WalkImageTrees(original, session), facts.appended, byPos);
  const auto setVolumeSpace = [&](std::uint64_t at, std::uint64_t count) {
    const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
    return records.Le32(at + kVolumeSpaceSize, value) &&
           records.Be32(at + kVolumeSpaceSize + 4, value);
  };
  for (const auto& [at, type] : descriptors) {
    if (type == kPrimaryDescriptor)
      ok = DropZisofsEntries(records, original, at, facts.appended) && ok;
    if (type == kBootRecord && !byOldStart.empty())
      ok = FixBootCatalog(records, original, at, facts.appended, byOldStart) && ok;
    if (type == kPrimaryDescriptor || type == kSupplementaryDescriptor)
      ok = setVolumeSpace(at, sectors > sessionSectors ? sectors - sessionSectors : 0) && ok;
  }
  if (session != kDescriptorOffset) {
    // Every reader that knows no sessions reads the descriptors at sector 16: they become a copy
    // of the newest session's, sized to the whole volume, and the session's own stay its header,
    // which xorriso follows from session to session.
    std::vector<unsigned char> set((descriptors.size() + 1) * kSector);
    ok = records.Read(session, set.data(), set.size()) &&
         records.Write(kDescriptorOffset, set.data(), set.size()) && ok;
    for (const auto& [at, type] : descriptors)
      if (type == kPrimaryDescriptor || type == kSupplementaryDescriptor)
        ok = setVolumeSpace(at - session + kDescriptorOffset, sectors) && ok;
  }
  return RewriteUdf(records, facts, kVolumeStart) && ok;
}

// Why the newest session of an image of several sessions cannot be kept right: its descriptors
// must also go to sector 16, where they would cover file data, or (without keeping positions) its
// directories follow all the file data, where the head that a rebuild copies does not reach.
std::optional<std::string> SessionRefusal(BinaryReader& original, std::uint64_t first,
                                          std::uint64_t session, const EntryList& rows,
                                          bool keepPositions) {
  if (session == first) return std::nullopt;
  const std::uint64_t setEnd = first + (VolumeDescriptors(original, session).size() + 1) * kSector;
  std::uint64_t dataEnd = 0;
  for (std::size_t r = 0; r < rows.Count(); ++r) {
    const std::uint64_t start = rows.Start(r), size = rows.Size(r);
    if (size == 0) continue;
    dataEnd = std::max(dataEnd, start + size);
    if (start < setEnd && start + size > first)
      return "the volume descriptors of its newest session would cover the data of " +
             Printable(rows[r].name) +
             " at sector 16, where readers look for them; extract the files and master a "
             "new image of them";
  }
  if (dataEnd <= session && !keepPositions)
    return std::string(
        "the directories of its newest session follow all its file data, where a rebuild that "
        "moves the files does not keep them; rebuild keeping positions");
  return std::nullopt;
}

// Records of the trees that a rebuild could not keep right, then the UDF tree.
template <std::uint64_t kDescriptorOffset>
std::optional<std::string> CheckIsoRebuild(BinaryReader& original, const EntryList& rows,
                                           const std::vector<std::uint64_t>& newSizes,
                                           bool keepPositions) {
  const std::uint64_t session = SessionDescriptors(original, kDescriptorOffset).back();
  if (auto why = SessionRefusal(original, kDescriptorOffset, session, rows, keepPositions))
    return why;
  if (auto why = UnclearRecords(original, session, rows, newSizes)) return why;
  return CheckUdfRebuild(original, rows, newSizes, kDescriptorOffset - 16 * kSector);
}

}  // namespace

void IsoReader(const ListingRequest& request, Listing& listing) {
  ListIsoImage(request, listing, 0x8000, 0, "Unable to seek to offset 0x8000. ERROR 2");
}

void CvmReader(const ListingRequest& request, Listing& listing) {
  ListIsoImage(request, listing, 38912, 3, "Unable to seek to offset 38912. ERROR 2");
}

// Extents count 2048-byte sectors in a 32-bit word; a data length is a 32-bit byte count.
constexpr std::uint64_t kSectorAddressLimit = 0xFFFFFFFFull * kSector;

extern const Layout kIsoLayout, kCvmLayout;
const RecordWriter kIsoRecordWriter = {
    .write = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<0>,
    .fixHeader = FixVolumeDescriptors<0x8000>,
    .checkRebuild = CheckIsoRebuild<0x8000>,
};
const Layout kIsoLayout = {
    {.name = "ISO", .detection = {true, {"ISO"}, {}}, .list = IsoReader},
    kIsoRecordWriter,
};
const RecordWriter kCvmRecordWriter = {
    .write = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<38912 - 16 * kSector>,
    .fixHeader = FixVolumeDescriptors<38912>,
    .checkRebuild = CheckIsoRebuild<38912>,
};
const Layout kCvmLayout = {
    {.name = "CVM", .detection = {true, {"CVM"}, {}}, .list = CvmReader},
    kCvmRecordWriter,
};

}  // namespace kavix
