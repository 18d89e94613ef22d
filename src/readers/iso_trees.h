// The trees of an ISO 9660 image as the listing and the record writer both walk them: its volume
// descriptors and sessions, the Rock Ridge entries of a record, and each tree walked from its root
// record (as a supplementary tree has no path table of ours), its records paired with the
// primary tree's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/binary_reader.h"
#include "readers/iso_directory_record.h"

namespace kavix::iso {

constexpr std::uint64_t kSector = kIsoSector;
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

// The n characters at `text` up to the first NUL, as the layout's texts end.
std::string TextUpToNul(const char* text, std::size_t n);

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

// The system use area of `record`, which lies at `pos`, from after the identifier (and its
// padding byte) to the record's end, less the `skip` bytes the image's SP entry says to skip;
// CE entries continue it elsewhere. `budget` bounds the continuation bytes read over the whole
// walk: no sane image holds more than its length.
RockRidge ReadSystemUse(BinaryReader& image, const DirectoryRecord& record, std::uint64_t pos,
                        std::uint8_t skip, std::uint64_t& budget);

// Rock Ridge names are in use when the root's own record begins its system use area with an SP
// entry; its skip count applies to every other record.
std::optional<std::uint8_t> RockRidgeSkip(BinaryReader& image, std::uint32_t rootExtent);

// The file records of one directory tree, walked from its root record by the directory records
// themselves.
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

// `budget` bounds the directory bytes read, as in listing.
Tree WalkTree(BinaryReader& image, std::uint64_t rootRecord, std::uint64_t& budget);

// Joliet identifiers are UCS-2 (UTF-16) big-endian and end at a NUL unit; paths are UTF-8.
std::string JolietName(std::string_view id);

// A supplementary descriptor of the Joliet kind: its escape sequence names a UCS-2 level.
bool IsJoliet(BinaryReader& image, std::uint64_t descriptor);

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

  const std::string& DirPath(std::size_t dir);
  std::string Place(std::size_t file);
  // The record's name as paths show it.
  std::string ShownName(std::uint64_t pos);

 private:
  std::string Name(std::uint64_t pos);

  BinaryReader& image_;
  const Tree& tree_;
  TreeNames names_;
  std::vector<std::optional<std::string>> dirPaths_;
  std::uint64_t budget_ = image_.Length();
  std::vector<unsigned char> record_;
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

// The descriptors from the first one on, up to the terminator: offset and type.
std::vector<std::pair<std::uint64_t, std::uint8_t>> VolumeDescriptors(BinaryReader& image,
                                                                      std::uint64_t first);

// The sessions of the volume whose first descriptor is at `first`, each by the offset of its own
// first descriptor, oldest first; one when the image holds one session.
std::vector<std::uint64_t> SessionDescriptors(BinaryReader& image, std::uint64_t first);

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
// has no supplementary tree. The supplementary trees in `walked` (by their descriptor's offset)
// were walked already and are not walked again.
ImageTrees WalkImageTrees(BinaryReader& image, std::uint64_t firstDescriptor,
                          std::unordered_map<std::uint64_t, Tree> walked = {});

}  // namespace kavix::iso
