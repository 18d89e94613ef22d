// UDF inside an ISO 9660 bridge image. The walk goes from the anchor at sector 256 to the volume
// descriptors (partitions, logical volume), the file set and down the directories; each file it
// finds is then matched to the ISO 9660 record whose data it shares: by that record's old extent
// and size together, or by its path, never by extent alone (an empty file's record carries the
// extent of the file after it).
#include "readers/iso_udf.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/hex.h"
#include "core/utf8.h"
#include "readers/iso_directory_record.h"
#include "readers/iso_name.h"

namespace kavix {

namespace {

// A bridge image shares its 2048-byte sectors with ISO 9660: they are UDF's logical blocks too.
constexpr std::uint64_t kSector = 2048;
constexpr std::uint64_t kAnchorSector = 256;
constexpr std::size_t kRecognitionLimit = 64;  // descriptors of the volume recognition sequence
constexpr std::uint64_t kSequenceLimit = 256;  // blocks of a volume descriptor sequence
constexpr std::size_t kPathLimit = 1024;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Descriptor tag identifiers.
constexpr std::uint16_t kTagAnchor = 2;
constexpr std::uint16_t kTagPointer = 3;
constexpr std::uint16_t kTagPartition = 5;
constexpr std::uint16_t kTagLogicalVolume = 6;
constexpr std::uint16_t kTagTerminating = 8;
constexpr std::uint16_t kTagFileSet = 256;
constexpr std::uint16_t kTagFileId = 257;
constexpr std::uint16_t kTagFileEntry = 261;
constexpr std::uint16_t kTagExtendedFileEntry = 266;

constexpr std::size_t kPartitionDescriptorLength = 512;
constexpr std::size_t kPartitionLength = 192;
constexpr std::size_t kFileIdFixed = 38;  // a file identifier descriptor before its variable parts

// File entry fields; an extended file entry moves the later ones.
constexpr std::size_t kIcbFileType = 27;
constexpr std::size_t kIcbFlags = 34;
constexpr std::size_t kInformationLength = 56;
constexpr std::size_t kObjectSize = 64;  // extended file entry only
constexpr std::uint8_t kFileTypeDirectory = 4;
constexpr std::uint8_t kFileTypeFile = 5;

// How a file entry records its allocation: the low three bits of its ICB flags.
enum AdKind : std::uint8_t { kShort = 0, kLong = 1, kExtended = 2, kEmbedded = 3 };

// One allocation descriptor holds at most 2^30 - 1 bytes; every piece but the last is whole
// blocks.
constexpr std::uint64_t kLongestPiece = ((std::uint64_t{1} << 30) - 1) / kSector * kSector;

using Block = std::array<unsigned char, kSector>;

// The descriptor tag's checksum: the sum of its other fifteen bytes.
std::uint8_t TagChecksum(const unsigned char* tag) {
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += tag[i];
  return static_cast<std::uint8_t>(sum);
}

bool TagIs(const unsigned char* descriptor, std::uint16_t id) {
  return LoadLe16(descriptor) == id && descriptor[4] == TagChecksum(descriptor);
}

// CRC-ITU-T (x^16 + x^12 + x^5 + 1, starting from 0), as the tag's descriptor CRC is made.
std::uint16_t Crc(const unsigned char* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ p[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A descriptor whose bytes changed (and whose length went from `oldLength` to `newLength`) gets
// its CRC and checksum again; a CRC that covered the whole descriptor still does.
void Retag(unsigned char* d, std::size_t oldLength, std::size_t newLength) {
  std::size_t crcLength = LoadLe16(d + 10);
  if (crcLength == oldLength - 16 || crcLength > newLength - 16) crcLength = newLength - 16;
  StoreLe(d + 10, crcLength, 2);
  StoreLe(d + 8, Crc(d + 16, crcLength), 2);
  d[4] = TagChecksum(d);
}

// A file identifier in OSTA compressed Unicode: a first byte of 8 gives one byte per character,
// 16 gives UTF-16 big-endian.
std::string NameOf(const unsigned char* p, std::size_t n) {
  if (n == 0) return {};
  if (p[0] == 16) return Utf8FromUtf16Be(p + 1, n - 1);
  std::string name;
  for (std::size_t i = 1; i < n; ++i) AppendUtf8(name, p[i]);
  return name;
}

// A name as the two trees are compared: letters in one case, without ISO 9660's version suffix
// or the dot it leaves on a name without an extension.
std::string Folded(std::string_view name, bool iso) {
  if (iso) name = WithoutVersion(name);
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return LowerAscii(name);
}

// Whether the volume recognition sequence after the ISO 9660 descriptors names a UDF volume.
bool HoldsUdf(BinaryReader& image, std::uint64_t volumeStart) {
  for (std::size_t k = 0; k < kRecognitionLimit; ++k) {
    unsigned char d[6];
    if (!image.Read(volumeStart + (16 + k) * kSector, d, sizeof d)) return false;
    const std::string_view id(reinterpret_cast<const char*>(d + 1), 5);
    if (id == "NSR02" || id == "NSR03") return true;
    if (id != "CD001" && id != "BEA01" && id != "TEA01" && id != "BOOT2" && id != "CDW02")
      return false;
  }
  return false;
}

struct Partition {
  std::uint16_t number = 0;
  std::uint32_t start = 0;             // sectors from the volume's start
  std::uint32_t length = 0;            // sectors
  std::vector<std::uint64_t> main;     // its descriptor in the main sequence
  std::vector<std::uint64_t> reserve;  // and its copies in the reserve sequence
};

struct UdfFile {
  std::string path;                        // as recorded, for messages
  std::string folded;                      // as compared with ISO 9660 paths
  std::uint64_t entry;                     // byte offset of its file entry
  std::optional<std::uint64_t> dataStart;  // byte offset of its data; none when it records none
  std::uint16_t dataRef;                   // the partition its data lies in
  std::uint64_t length;                    // information length
  const char* problem = nullptr;           // why its allocation cannot be rewritten
};

struct UdfVolume {
  std::uint64_t volumeStart = 0;
  std::vector<std::uint16_t> maps;  // the partition number of each partition reference
  std::vector<Partition> partitions;
  std::vector<UdfFile> files;
  std::uint64_t metadataEnd = 0;  // the end of the furthest structure the walk read

  Partition* ByRef(std::uint16_t ref) {
    if (ref >= maps.size()) return nullptr;
    for (Partition& p : partitions)
      if (p.number == maps[ref]) return &p;
    return nullptr;
  }
  std::optional<std::uint64_t> Address(std::uint16_t ref, std::uint32_t block) {
    const Partition* p = ByRef(ref);
    if (!p) return std::nullopt;
    return volumeStart + (std::uint64_t{p->start} + block) * kSector;
  }
};

// A file entry or extended file entry, read from its block.
struct FileEntry {
  Block block;
  bool extended = false;
  std::uint8_t fileType = 0;
  AdKind kind = kShort;
  std::uint64_t length = 0;  // information length
  std::size_t adOffset = 0, adLength = 0;
  std::size_t End() const { return adOffset + adLength; }
};

bool ParseEntry(FileEntry& e) {
  const unsigned char* b = e.block.data();
  e.extended = TagIs(b, kTagExtendedFileEntry);
  if (!e.extended && !TagIs(b, kTagFileEntry)) return false;
  const std::size_t fixed = e.extended ? 216 : 176;
  const std::uint64_t eaLength = LoadLe32(b + fixed - 8);
  const std::uint64_t adLength = LoadLe32(b + fixed - 4);
  if (eaLength > kSector || adLength > kSector || fixed + eaLength + adLength > kSector)
    return false;
  e.fileType = b[kIcbFileType];
  e.kind = static_cast<AdKind>(b[kIcbFlags] & 7);
  e.length = LoadLe64(b + kInformationLength);
  e.adOffset = fixed + static_cast<std::size_t>(eaLength);
  e.adLength = static_cast<std::size_t>(adLength);
  return true;
}

struct Ad {
  std::uint32_t length;
  std::uint8_t type;  // 0: recorded; 1, 2: not recorded; 3: the descriptors continue elsewhere
  std::uint32_t block;
  std::uint16_t ref;
};

// The short or long allocation descriptors of an entry, up to the first of length 0.
std::vector<Ad> AdsOf(const FileEntry& e, std::uint16_t entryRef) {
  std::vector<Ad> ads;
  const std::size_t size = e.kind == kLong ? 16 : 8;
  for (std::size_t at = 0; at + size <= e.adLength; at += size) {
    const unsigned char* p = e.block.data() + e.adOffset + at;
    const std::uint32_t raw = LoadLe32(p);
    if ((raw & 0x3FFFFFFF) == 0) break;
    ads.push_back({raw & 0x3FFFFFFF, static_cast<std::uint8_t>(raw >> 30), LoadLe32(p + 4),
                   e.kind == kLong ? LoadLe16(p + 8) : entryRef});
  }
  return ads;
}

class UdfWalk {
 public:
  UdfWalk(BinaryReader& image, std::uint64_t volumeStart) : image_(image), budget_(image.Length()) {
    volume_.volumeStart = volumeStart;
  }

  // The volume and its files, or nothing with Error() telling why.
  std::optional<UdfVolume> Run() {
    Block anchor;
    if (!ReadBlock(volume_.volumeStart + kAnchorSector * kSector, anchor) ||
        !TagIs(anchor.data(), kTagAnchor)) {
      error_ = "it has no anchor at sector 256";
      return std::nullopt;
    }
    if (!ReadSequence(LoadLe32(anchor.data() + 20), LoadLe32(anchor.data() + 16), true))
      return std::nullopt;
    ReadSequence(LoadLe32(anchor.data() + 28), LoadLe32(anchor.data() + 24), false);
    if (!ReadVolume() || !ReadTree()) return std::nullopt;
    return std::move(volume_);
  }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  bool ReadBlock(std::uint64_t at, Block& block) {
    if (!image_.Read(at, block.data(), block.size())) return false;
    volume_.metadataEnd = std::max(volume_.metadataEnd, at + kSector);
    return true;
  }

  // The partitions and the logical volume of a volume descriptor sequence. The main sequence must
  // read; the reserve only adds where the partitions' copies lie.
  bool ReadSequence(std::uint32_t location, std::uint32_t length, bool main) {
    const std::uint64_t blocks = std::min<std::uint64_t>(length / kSector, kSequenceLimit);
    for (std::uint64_t k = 0; k < blocks; ++k) {
      const std::uint64_t at = volume_.volumeStart + (std::uint64_t{location} + k) * kSector;
      Block block;
      if (main ? !ReadBlock(at, block) : !image_.Read(at, block.data(), block.size()))
        return !main || Fail("its volume descriptors lie past the end of the image");
      const unsigned char* d = block.data();
      const std::uint16_t id = LoadLe16(d);
      if (!TagIs(d, id) || id == kTagTerminating) break;
      if (id == kTagPointer) {
        if (main) return Fail("its volume descriptors continue elsewhere");
        break;
      }
      if (id == kTagPartition) {
        const std::uint16_t number = LoadLe16(d + 22);
        const std::uint32_t start = LoadLe32(d + 188);
        auto it = std::find_if(volume_.partitions.begin(), volume_.partitions.end(),
                               [&](const Partition& p) { return p.number == number; });
        if (main) {
          // A later descriptor of the same partition prevails.
          Partition p{number, start, LoadLe32(d + kPartitionLength), {at}, {}};
          if (it == volume_.partitions.end())
            volume_.partitions.push_back(std::move(p));
          else
            *it = std::move(p);
        } else if (it != volume_.partitions.end() && it->start == start) {
          it->reserve.push_back(at);
        }
      } else if (id == kTagLogicalVolume && main) {
        logicalVolume_ = block;
        haveLogicalVolume_ = true;
      }
    }
    return true;
  }

  bool ReadVolume() {
    if (!haveLogicalVolume_) return Fail("it has no logical volume descriptor");
    const unsigned char* lvd = logicalVolume_.data();
    if (LoadLe32(lvd + 212) != kSector) return Fail("its logical blocks are not 2048 bytes");
    const std::uint64_t tableLength = LoadLe32(lvd + 264);
    const std::uint32_t count = LoadLe32(lvd + 268);
    if (tableLength > kSector - 440) return Fail("its partition maps are damaged");
    const unsigned char* maps = lvd + 440;
    std::uint64_t at = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (at + 2 > tableLength || maps[at + 1] < 2 || at + maps[at + 1] > tableLength)
        return Fail("its partition maps are damaged");
      if (maps[at] != 1 || maps[at + 1] != 6)
        return Fail("it uses a virtual, sparable or metadata partition");
      volume_.maps.push_back(LoadLe16(maps + at + 4));
      at += maps[at + 1];
    }
    // The file set descriptor, named by a long allocation descriptor.
    const auto fileSet = volume_.Address(LoadLe16(lvd + 256), LoadLe32(lvd + 252));
    Block fsd;
    if (!fileSet || !ReadBlock(*fileSet, fsd) || !TagIs(fsd.data(), kTagFileSet))
      return Fail("its file set descriptor is missing");
    rootRef_ = LoadLe16(fsd.data() + 408);
    const auto root = volume_.Address(rootRef_, LoadLe32(fsd.data() + 404));
    if (!root) return Fail("its root directory is missing");
    root_ = *root;
    return true;
  }

  bool ReadEntry(std::uint64_t at, FileEntry& e) { return ReadBlock(at, e.block) && ParseEntry(e); }

  // The bytes of a directory: its file identifier descriptors.
  bool ReadStream(const FileEntry& e, std::uint16_t ref, std::vector<unsigned char>& out) {
    out.clear();
    if (e.kind == kEmbedded) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(e.length, e.adLength));
      out.assign(e.block.begin() + static_cast<std::ptrdiff_t>(e.adOffset),
                 e.block.begin() + static_cast<std::ptrdiff_t>(e.adOffset + n));
      return true;
    }
    if (e.kind != kShort && e.kind != kLong) return Fail("a directory's allocation is unreadable");
    std::uint64_t left = e.length;
    for (const Ad& ad : AdsOf(e, ref)) {
      if (left == 0) break;
      const auto at = volume_.Address(ad.ref, ad.block);
      if (ad.type != 0 || !at) return Fail("a directory's allocation is unreadable");
      const std::uint64_t n = std::min<std::uint64_t>(ad.length, left);
      if (n > budget_) return Fail("its directories hold more bytes than the image");
      if (!image_.Contains(*at, n)) return Fail("a directory lies past the end of the image");
      budget_ -= n;
      const std::size_t size = out.size();
      out.resize(size + static_cast<std::size_t>(n));
      if (!image_.Read(*at, out.data() + size, static_cast<std::size_t>(n)))
        return Fail("a directory lies past the end of the image");
      volume_.metadataEnd = std::max(volume_.metadataEnd, *at + n);
      left -= n;
    }
    return true;
  }

  void AddFile(const FileEntry& e, std::uint64_t at, std::uint16_t ref, std::string path,
               std::string folded) {
    UdfFile f{std::move(path), std::move(folded), at, std::nullopt, ref, e.length};
    if (e.kind != kShort && e.kind != kLong) {
      if (e.length > 0)
        f.problem = e.kind == kEmbedded ? "keeps its data inside the entry"
                                        : "records its data in a form the rebuild does not write";
    } else {
      std::uint64_t total = 0;
      const std::vector<Ad> ads = AdsOf(e, ref);
      for (std::size_t i = 0; i < ads.size() && !f.problem; ++i) {
        const Ad& ad = ads[i];
        if (ad.type != 0) {
          f.problem = "records data that is not written or continues elsewhere";
        } else if (i == 0) {
          f.dataRef = ad.ref;
          f.dataStart = volume_.Address(ad.ref, ad.block);
          if (!f.dataStart) f.problem = "points into a partition the volume does not have";
        } else if (ad.ref != ads[i - 1].ref || ads[i - 1].length % kSector != 0 ||
                   ad.block != ads[i - 1].block + ads[i - 1].length / kSector) {
          f.problem = "holds its data in several places";
        }
        total += ad.length;
      }
      // The allocation may end in the rest of a block, no further.
      if (!f.problem && (total < e.length || total - e.length >= kSector))
        f.problem = "records an allocation that does not match its length";
    }
    volume_.files.push_back(std::move(f));
  }

  bool ReadTree() {
    struct Pending {
      std::uint64_t entry;
      std::uint16_t ref;
      std::string path, folded;
    };
    std::vector<Pending> pending = {{root_, rootRef_, {}, {}}};
    std::unordered_set<std::uint64_t> seen = {root_};
    std::vector<unsigned char> stream;
    while (!pending.empty()) {
      const Pending dir = std::move(pending.back());
      pending.pop_back();
      FileEntry e;
      if (!ReadEntry(dir.entry, e) || e.fileType != kFileTypeDirectory)
        return Fail("a directory's file entry is damaged");
      if (!ReadStream(e, dir.ref, stream)) return false;
      for (std::size_t at = 0; at + kFileIdFixed <= stream.size();) {
        const unsigned char* fid = stream.data() + at;
        if (!TagIs(fid, kTagFileId)) return Fail("a directory holds a damaged file identifier");
        const std::uint8_t characteristics = fid[18];
        const std::size_t nameLength = fid[19];
        const std::size_t useLength = LoadLe16(fid + 36);
        if (at + kFileIdFixed + useLength + nameLength > stream.size())
          return Fail("a directory holds a damaged file identifier");
        at += (kFileIdFixed + useLength + nameLength + 3) & ~std::size_t{3};
        if (characteristics & 0x0C) continue;  // a deleted file, or the parent directory
        const std::string name = NameOf(fid + kFileIdFixed + useLength, nameLength);
        const std::string path = dir.path.empty() ? name : dir.path + "/" + name;
        const std::string folded =
            dir.folded.empty() ? Folded(name, false) : dir.folded + "/" + Folded(name, false);
        if (path.size() > kPathLimit) return Fail("its directories nest deeper than a disc's");
        const std::uint16_t ref = LoadLe16(fid + 28);
        const auto entry = volume_.Address(ref, LoadLe32(fid + 24));
        if (!entry) return Fail("a file identifier points into a missing partition");
        // A file named twice (a hard link) is one entry, rewritten once.
        if (!seen.insert(*entry).second) continue;
        FileEntry child;
        if (!ReadEntry(*entry, child)) return Fail("a file entry is damaged");
        if (child.fileType == kFileTypeDirectory)
          pending.push_back({*entry, ref, path, folded});
        else if (child.fileType == kFileTypeFile)
          AddFile(child, *entry, ref, path, folded);
      }
    }
    return true;
  }

  BinaryReader& image_;
  std::uint64_t budget_;  // directory bytes the walk may still read
  UdfVolume volume_;
  Block logicalVolume_{};
  bool haveLogicalVolume_ = false;
  std::uint64_t root_ = 0;
  std::uint16_t rootRef_ = 0;
  std::string error_;
};

// The folded path of each file record of the primary ISO 9660 tree, by the record's offset.
std::unordered_map<std::uint64_t, std::string> IsoPaths(BinaryReader& image,
                                                        std::uint64_t volumeStart) {
  std::unordered_map<std::uint64_t, std::string> paths;
  const std::uint64_t root = volumeStart + 16 * kSector + 156;
  const auto rootExtent = image.U32LE(root + 2);
  const auto rootLength = image.U32LE(root + 10);
  if (!rootExtent || !rootLength) return paths;
  struct Pending {
    std::uint32_t extent, length;
    std::string prefix;
  };
  std::vector<Pending> pending = {{*rootExtent, *rootLength, {}}};
  std::unordered_set<std::uint32_t> seen = {*rootExtent};
  std::uint64_t budget = image.Length();
  std::vector<unsigned char> dir;
  while (!pending.empty()) {
    const Pending d = std::move(pending.back());
    pending.pop_back();
    const std::uint64_t begin = std::uint64_t{d.extent} * kSector;
    if (d.length > budget || !image.Contains(begin, d.length)) continue;
    budget -= d.length;
    dir.resize(d.length);
    if (!image.Read(begin, dir.data(), dir.size())) continue;
    int index = 0;  // the directory's own record and its parent's come first
    ForEachDirectoryRecord(dir, [&](const DirectoryRecord& record, std::size_t at) {
      if (index++ < 2) return;
      const std::string name = Folded(record.id, true);
      if (!record.IsDirectory()) {
        paths.emplace(begin + at, d.prefix + name);
      } else if (seen.insert(record.extent).second && d.prefix.size() < kPathLimit) {
        pending.push_back({record.extent, record.size, d.prefix + name + "/"});
      }
    });
  }
  return paths;
}

// A record the rebuild may rewrite: an ISO 9660 file record with the extent and size it had.
struct Candidate {
  std::uint64_t pos, oldStart, oldSize;
  bool moves;  // the rebuild gives it new data (a checked file, or an unchecked one carried over)
};

// Each UDF file's candidate, or kNone: by old extent and size together, else by path; moving
// rows before the others, and among several of one extent and size the one of the same path.
std::vector<std::size_t> Match(const UdfVolume& volume, const std::vector<Candidate>& candidates,
                               const std::unordered_map<std::uint64_t, std::string>& isoPaths) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> byKey;
  std::unordered_map<std::string_view, std::vector<std::size_t>> byPath;
  const auto pathOf = [&](std::size_t k) -> const std::string* {
    const auto it = isoPaths.find(candidates[k].pos);
    return it == isoPaths.end() ? nullptr : &it->second;
  };
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    byKey[{candidates[k].oldStart, candidates[k].oldSize}].push_back(k);
    if (const std::string* path = pathOf(k)) byPath[*path].push_back(k);
  }
  std::vector<std::size_t> matched;
  for (const UdfFile& f : volume.files) {
    std::size_t found = kNone;
    for (const bool moving : {true, false}) {
      if (f.dataStart)
        if (const auto it = byKey.find({*f.dataStart, f.length}); it != byKey.end())
          for (const std::size_t k : it->second) {
            if (candidates[k].moves != moving) continue;
            if (found == kNone) found = k;
            if (const std::string* path = pathOf(k); path && *path == f.folded) {
              found = k;
              break;
            }
          }
      if (found == kNone)
        if (const auto it = byPath.find(f.folded); it != byPath.end())
          for (const std::size_t k : it->second)
            if (candidates[k].moves == moving) {
              found = k;
              break;
            }
      if (found != kNone) break;
    }
    matched.push_back(found);
  }
  return matched;
}

// Whether each candidate's data has a UDF file entry: one matched to it, or one of the same
// extent and size (a file the image records twice, whose entry follows one of its records).
std::vector<bool> Covered(const UdfVolume& volume, const std::vector<Candidate>& candidates,
                          const std::vector<std::size_t>& matched) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> keys;
  std::vector<bool> covered(candidates.size());
  for (std::size_t i = 0; i < volume.files.size(); ++i) {
    if (volume.files[i].dataStart) keys.emplace(*volume.files[i].dataStart, volume.files[i].length);
    if (matched[i] != kNone) covered[matched[i]] = true;
  }
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (keys.count({candidates[k].oldStart, candidates[k].oldSize})) covered[k] = true;
  return covered;
}

// Points the file entry of `file` at `size` bytes from `start`, in as many descriptors as the
// length needs. The entry's block in `records` must still be the original's.
bool RewriteEntry(RecordFile& records, BinaryReader& original, UdfVolume& volume,
                  const UdfFile& file, std::uint64_t start, std::uint64_t size) {
  if (file.problem) return false;
  FileEntry e;
  Block before;
  if (!records.Read(file.entry, e.block.data(), kSector) ||
      !original.Read(file.entry, before.data(), kSector) || e.block != before || !ParseEntry(e))
    return false;
  AdKind kind = e.kind;
  // An empty file that recorded no allocation may take descriptors of the ordinary form.
  if (kind != kShort && kind != kLong) kind = kShort;
  const Partition* partition = volume.ByRef(file.dataRef);
  if (!partition) return false;
  const std::uint64_t base = volume.volumeStart + std::uint64_t{partition->start} * kSector;
  if (size > 0 && (start < base || (start - base) % kSector != 0 ||
                   (start - base + size - 1) / kSector > 0xFFFFFFFFu))
    return false;
  const std::uint64_t first = size > 0 ? (start - base) / kSector : 0;
  const std::size_t adSize = kind == kLong ? 16 : 8;
  const std::uint64_t pieces = (size + kLongestPiece - 1) / kLongestPiece;
  if (pieces > (kSector - e.adOffset) / adSize) return false;
  const std::size_t oldEnd = e.End();
  const std::size_t newEnd = e.adOffset + static_cast<std::size_t>(pieces) * adSize;
  unsigned char* b = e.block.data();
  std::fill(b + e.adOffset, b + std::max(oldEnd, newEnd), 0);
  for (std::uint64_t i = 0; i < pieces; ++i) {
    unsigned char* ad = b + e.adOffset + i * adSize;
    StoreLe(ad, std::min(kLongestPiece, size - i * kLongestPiece), 4);
    StoreLe(ad + 4, first + i * (kLongestPiece / kSector), 4);
    if (kind == kLong) StoreLe(ad + 8, file.dataRef, 2);
  }
  const std::size_t fixed = e.extended ? 216 : 176;
  StoreLe(b + fixed - 4, newEnd - e.adOffset, 4);
  b[kIcbFlags] = static_cast<unsigned char>((b[kIcbFlags] & ~7) | kind);
  StoreLe(b + kInformationLength, size, 8);
  if (e.extended) {
    const std::uint64_t objectSize = LoadLe64(b + kObjectSize);
    StoreLe(b + kObjectSize, objectSize >= e.length ? objectSize - e.length + size : size, 8);
  }
  StoreLe(b + (e.extended ? 72 : 64), (size + kSector - 1) / kSector, 8);  // blocks recorded
  Retag(b, oldEnd, newEnd);
  return records.Write(file.entry, b, std::max(oldEnd, newEnd));
}

// Each copy of a partition descriptor gets the new length; the main one must still be the
// original's, a reserve copy the rebuild did not keep is left alone.
bool RewritePartitionLength(RecordFile& records, BinaryReader& original, const Partition& p,
                            std::uint32_t length) {
  bool ok = true;
  for (const auto* copies : {&p.main, &p.reserve})
    for (const std::uint64_t at : *copies) {
      std::array<unsigned char, kPartitionDescriptorLength> d, before;
      const bool kept = records.Read(at, d.data(), d.size()) &&
                        original.Read(at, before.data(), before.size()) && d == before;
      if (!kept) {
        ok = ok && copies == &p.reserve;
        continue;
      }
      StoreLe(d.data() + kPartitionLength, length, 4);
      Retag(d.data(), d.size(), d.size());
      ok = records.Write(at, d.data(), d.size()) && ok;
    }
  return ok;
}

}  // namespace

bool HoldsUdfVolume(BinaryReader& image, std::uint64_t volumeStart) {
  return HoldsUdf(image, volumeStart);
}

std::unordered_map<std::uint64_t, std::string> UdfPaths(BinaryReader& image,
                                                        std::uint64_t volumeStart,
                                                        const std::vector<IsoRecord>& records) {
  std::unordered_map<std::uint64_t, std::string> paths;
  if (!HoldsUdf(image, volumeStart)) return paths;
  UdfWalk walk(image, volumeStart);
  const auto volume = walk.Run();
  if (!volume) return paths;
  std::vector<Candidate> candidates;
  candidates.reserve(records.size());
  for (const IsoRecord& r : records) candidates.push_back({r.pos, r.start, r.size, true});
  const auto matched = Match(*volume, candidates, IsoPaths(image, volumeStart));
  for (std::size_t i = 0; i < volume->files.size(); ++i)
    if (matched[i] != kNone) {
      // A "\\" inside a UDF name is no folder of the disc.
      std::string path = volume->files[i].path;
      std::replace(path.begin(), path.end(), '\\', '_');
      paths.emplace(candidates[matched[i]].pos, std::move(path));
    }
  return paths;
}

std::optional<TailRange> FindUdfEndAnchor(BinaryReader& original, std::uint64_t volumeStart) {
  const std::uint64_t length = original.Length();
  if (length < volumeStart + (kAnchorSector + 1) * kSector ||
      (length - volumeStart) % kSector != 0 || !HoldsUdf(original, volumeStart))
    return std::nullopt;
  unsigned char tag[16];
  const std::uint64_t last = length - kSector;
  if (!original.Read(last, tag, sizeof tag) || !TagIs(tag, kTagAnchor) ||
      LoadLe32(tag + 12) != (last - volumeStart) / kSector)
    return std::nullopt;
  return TailRange{last, kSector};
}

std::optional<std::string> CheckUdfRebuild(BinaryReader& original, const EntryList& rows,
                                           const std::vector<std::uint64_t>& newSizes,
                                           std::uint64_t volumeStart) {
  if (!HoldsUdf(original, volumeStart)) return std::nullopt;
  UdfWalk walk(original, volumeStart);
  const auto volume = walk.Run();
  if (!volume) return "its UDF file system cannot be read: " + walk.Error();

  // A rebuild keeps the image's head, up to the first data of an entry, as it is; every other
  // entry moves, a checked one with its file, an unchecked one with its own bytes.
  std::uint64_t headEnd = UINT64_MAX;
  for (const Entry& row : rows)
    if (row.size > 0) headEnd = std::min(headEnd, row.start);
  std::vector<Candidate> candidates;
  for (const Entry& row : rows) {
    const bool moves = row.checked || row.start > headEnd || row.size > headEnd - row.start;
    if (moves && row.extents)
      return Printable(row.name) +
             " is stored in several extents, which its UDF file entry cannot follow";
    candidates.push_back({row.pos, row.start, row.size, moves});
  }
  if (volume->metadataEnd > headEnd) return "its UDF file system lies among the files' data";

  const auto matched = Match(*volume, candidates, IsoPaths(original, volumeStart));
  for (std::size_t i = 0; i < volume->files.size(); ++i) {
    const UdfFile& f = volume->files[i];
    if (matched[i] == kNone) {
      // Data no entry holds lasts only where the rebuild keeps the image as it is.
      if (f.dataStart && f.length > 0 && *f.dataStart + f.length > headEnd)
        return "the UDF file " + Printable(f.path) + " points at data that no entry holds";
    } else if (candidates[matched[i]].moves && f.problem) {
      return "the UDF file entry of " + Printable(f.path) + " " + f.problem;
    }
  }
  const std::vector<bool> covered = Covered(*volume, candidates, matched);
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (candidates[k].moves && (candidates[k].oldSize > 0 || newSizes[k] > 0) && !covered[k])
      return Printable(rows[k].name) + " has no UDF file entry" +
             (candidates[k].oldSize == 0 ? "; leave it empty to rebuild the image" : "");
  return std::nullopt;
}

bool RewriteUdf(RecordFile& records, const RebuildFacts& facts, std::uint64_t volumeStart) {
  BinaryReader& original = facts.original;
  if (!HoldsUdf(original, volumeStart)) return true;
  UdfWalk walk(original, volumeStart);
  auto volume = walk.Run();
  if (!volume) return false;

  // The appended entries with the extent and size their records held.
  std::vector<Candidate> candidates;
  for (const AppendedEntry& e : facts.appended)
    candidates.push_back(
        {e.pos, e.oldStart, original.U32LE(e.pos + 10).value_or(0xFFFFFFFFu), true});
  const auto matched = Match(*volume, candidates, IsoPaths(original, volumeStart));

  bool ok = true;
  std::vector<std::uint64_t> neededEnd(volume->partitions.size());  // sectors from the volume
  for (std::size_t i = 0; i < volume->files.size(); ++i) {
    if (matched[i] == kNone) continue;
    const UdfFile& f = volume->files[i];
    const AppendedEntry& e = facts.appended[matched[i]];
    const bool same = f.length == e.size && (e.size == 0 || f.dataStart == e.start);
    if (same) continue;
    ok = RewriteEntry(records, original, *volume, f, e.start, e.size) && ok;
    if (const Partition* p = volume->ByRef(f.dataRef); p && e.size > 0) {
      auto& end = neededEnd[static_cast<std::size_t>(p - volume->partitions.data())];
      end = std::max(end, (e.start - volumeStart + e.size + kSector - 1) / kSector);
    }
  }
  // An empty file without a UDF entry of its own that now holds data.
  const std::vector<bool> covered = Covered(*volume, candidates, matched);
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (!covered[k] && facts.appended[k].size > 0) ok = false;

  // Each partition covers the data it holds, and no more than the data where it shrank.
  const std::uint64_t dataEnd =
      facts.dataEnd > volumeStart ? (facts.dataEnd - volumeStart + kSector - 1) / kSector : 0;
  for (std::size_t k = 0; k < volume->partitions.size(); ++k) {
    const Partition& p = volume->partitions[k];
    const std::uint64_t end =
        std::max(std::min(std::uint64_t{p.start} + p.length, dataEnd), neededEnd[k]);
    if (end <= p.start || end - p.start > 0xFFFFFFFFu || end - p.start == p.length) continue;
    ok = RewritePartitionLength(records, original, p, static_cast<std::uint32_t>(end - p.start)) &&
         ok;
  }

  // The end anchor the rebuild carried after the data names the sector it now lies in.
  if (const auto anchor = FindUdfEndAnchor(original, volumeStart)) {
    Block block, before;
    const std::uint64_t at = records.Length() - kSector;
    if (records.Length() >= volumeStart + kSector && records.Read(at, block.data(), kSector) &&
        original.Read(anchor->offset, before.data(), kSector) && block == before &&
        at != anchor->offset) {
      StoreLe(block.data() + 12, (at - volumeStart) / kSector, 4);
      block[4] = TagChecksum(block.data());
      ok = records.Write(at, block.data(), 16) && ok;
    }
  }
  return ok;
}

}  // namespace kavix
