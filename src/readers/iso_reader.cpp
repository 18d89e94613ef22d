// ISO 9660 and CVM images: directories from the type L path table, one row per file record of
// each directory's extent. A CVM is the same image behind a three-sector head; only its volume
// descriptor and path table are found further in. A row's Pos is its directory record, whose
// extent and data length rebuild and relink rewrite in both byte orders (iso_record_writer.cpp).
#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry_path.h"
#include "core/file_kind.h"
#include "core/name_encoding.h"
#include "readers/iso_directory_record.h"
#include "readers/iso_name.h"
#include "readers/iso_record_writer.h"
#include "readers/iso_trees.h"
#include "readers/iso_udf.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

using namespace iso;

namespace {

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

// What the Rock Ridge entries of a record's system use area say about it.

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

// Reads the directory extent of `length` bytes at `begin` into `buffer`, once. When the file
// shrank since it was opened, the whole sectors that could still be read; false then.
bool ReadDirectoryExtent(BinaryReader& image, std::uint64_t begin, std::uint64_t length,
                         std::vector<unsigned char>& buffer) {
  buffer.resize(static_cast<std::size_t>(length));
  if (image.Read(begin, buffer.data(), buffer.size())) return true;
  // Records never cross a sector's end: the sectors read whole keep theirs.
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSector, length - done));
    if (!image.Read(begin + done, buffer.data() + done, n)) break;
    done += n;
  }
  buffer.resize(done);
  return false;
}

// `budget` is what is left of the directory bytes the whole walk may read: each byte of a sane
// image belongs to one directory at most, so the walk never reads more than the image holds.
// With Rock Ridge (`rockRidgeSkip` set), symbolic links and the stand-ins of relocated
// directories hold no data of their own and get no row; `places` learns the view's directories.
void ListIsoDirectory(BinaryReader& image, const IsoDirectory& dir, ReaderRun& run,
                      std::uint64_t& budget, std::optional<std::uint8_t> rockRidgeSkip,
                      ViewPlaces& places, std::uint64_t& continuationBudget, std::string& names,
                      std::vector<ListedFile>& files, std::vector<unsigned char>& extent) {
  const std::uint64_t p = std::uint64_t{dir.extent} * kSector;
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
  const bool whole = ReadDirectoryExtent(image, p, end - p, extent);
  // Room for as many files as records of the shortest length fit, so the list never moves.
  files.reserve(extent.size() / kRecordMinLength);
  int index = 0;  // the directory's own record and its parent's produce no rows
  const bool sound =
      ForEachDirectoryRecord(extent, [&](const DirectoryRecord& record, std::size_t at) {
        if (index++ < 2) return;
        const std::string fileName(WithoutVersion(TextUpToNul(record.id.data(), record.id.size())));
        RockRidge rr;
        if (rockRidgeSkip)
          rr = ReadSystemUse(image, record, p + at, *rockRidgeSkip, continuationBudget);
        if (rr.childLink) {
          places[*rr.childLink] = {dir.extent, rr.name.empty() ? fileName : rr.name};
        } else if (record.IsDirectory()) {
          if (rockRidgeSkip && !rr.relocated)
            places[record.extent] = {dir.extent, rr.name.empty() ? fileName : rr.name};
        } else if (!rr.link) {
          files.push_back({names.size(), static_cast<std::uint32_t>(fileName.size()),
                           static_cast<std::uint32_t>(rr.name.size()), record.extent, record.size,
                           p + at, record.Continued(), rr.zisofsAt.has_value()});
          names += fileName;
          names += rr.name;
        }
      });
  if (!whole)
    run.Damaged("a directory record runs past the end of the file");
  else if (!sound)
    run.Damaged("a directory record is shorter than its fields or runs past its directory");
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
    const std::uint32_t size = IsoWord(sector + kPathTableSize);
    for (std::uint64_t field = kPathTableSector; field < kPathTableSector + 16; field += 4) {
      const unsigned char* word = sector + field;
      const std::uint32_t table = field < kPathTableSector + 8 ? IsoWord(word) : IsoWordBe(word);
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

// A file's whole name, as the log shows it: the directory's identifier and the file's.
void WholeNameInto(std::string& whole, const IsoDirectory& dir, std::string_view fileName) {
  whole.assign(dir.identifier).append(1, '\\').append(fileName);
}

// The row's name: the whole name cut to the longest name shown.
std::string_view RowName(std::string_view whole) {
  return whole.substr(0, kNameLimit);
}

// A row's path on the disc in ISO 9660 names, into `path`; none is stored where the row's name
// `rowName` makes it, as for a file of the root or of a folder below it. `mapped` is room for the
// name's path.
void IsoPathInto(std::string& path, std::string& mapped, const std::string& dirPath,
                 std::string_view fileName, std::string_view rowName) {
  path.assign(dirPath);
  if (!path.empty()) path += '/';
  path += IsoPathName(fileName);
  EntryRelativePathInto(mapped, rowName);
  if (path == mapped) path.clear();
}

// Fills `row` (the walk's, so that its texts keep their room from file to file) with the `index`th
// file of a directory, whose whole name is `whole`; its path in ISO 9660 names when `isoPaths`.
void FillFileRow(Entry& row, std::string& mapped, bool isoPaths, const ListedDirectory& dir,
                 const ListedFile& file, std::size_t index, const std::string& names,
                 std::string_view whole, const FilesInExtents& filesInExtents) {
  const std::string_view fileName = file.FileName(names);
  row.number = static_cast<std::uint32_t>(index + 1);
  row.name.assign(RowName(whole));
  row.start = std::uint64_t{file.extent} * kSector;
  row.size = file.size;
  row.pos = file.pos;
  row.type = TypeOf(fileName);
  if (isoPaths)
    IsoPathInto(row.path, mapped, dir.path, fileName, row.name);
  else
    row.path.clear();
  row.extents = nullptr;
  if (!filesInExtents.empty())
    if (const auto it = filesInExtents.find(file.pos); it != filesInExtents.end())
      row.extents = it->second;
  row.zisofs = file.zisofs && !row.extents;
}

// The order the rows are shown in, as indices of the rows added: each directory's files were
// added as the walk met them, then the files only another tree holds. The first file listed
// stays on top; the directories follow from the last to the first, each with its files in record
// order and then its hidden files; the first directory's other files come last.
std::vector<std::uint32_t> ShownOrder(const std::vector<ListedDirectory>& listed,
                                      std::size_t rows) {
  std::vector<std::uint32_t> from;
  from.reserve(rows);
  const auto addBlock = [&](const ListedDirectory& b, std::size_t skip) {
    for (std::size_t k = skip; k < b.rows; ++k)
      from.push_back(static_cast<std::uint32_t>(b.firstRow + k));
    for (std::size_t k = 0; k < b.hiddenRows; ++k)
      from.push_back(static_cast<std::uint32_t>(b.firstHiddenRow + k));
  };
  const ListedDirectory& top = listed.front();
  if (top.rows > 0) from.push_back(static_cast<std::uint32_t>(top.firstRow));
  for (auto it = listed.rbegin(); it != std::prev(listed.rend()); ++it) addBlock(*it, 0);
  addBlock(top, top.rows > 0 ? 1 : 0);
  return from;
}

// Where the newest session's descriptors lie and where its path table is, read before the
// listing begins; nothing, with the listing's message, when the image has none.
struct IsoVolume {
  std::uint64_t descriptorOffset = 0;
  std::uint32_t tableSector = 0;
  std::uint32_t tableSize = 0;
};

// The line that follows the refusal of a file that is no disc image: what it holds instead.
std::string NotADiscImage(BinaryReader& image, const std::string& name,
                          std::uint64_t firstDescriptor) {
  unsigned char head[64];
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, image.Length()));
  const std::string kind = image.Read(0, head, length) ? FileKindOf(head, length) : "";
  if (!kind.empty()) return "\n" + name + " is " + kind + ", not a disc image.";
  return "\n" + name + " has no volume descriptor at offset " + std::to_string(firstDescriptor) +
         ": it is not a disc image, or not a whole one.";
}

std::optional<IsoVolume> FindVolume(const ListingRequest& request, Listing& listing,
                                    std::uint64_t firstDescriptor, const char* seekError) {
  BinaryReader image;
  if (!image.Open(request.archive)) {
    listing.message = "Unable to open ISO file. ERROR 1";
    return std::nullopt;
  }
  if (image.Length() == 0) {
    listing.message = request.archiveName + " is empty: it holds no image to list.";
    return std::nullopt;
  }
  if (image.Length() < firstDescriptor) {
    listing.message = seekError + NotADiscImage(image, request.archiveName, firstDescriptor);
    return std::nullopt;
  }
  // A file with no volume descriptor where a disc image has its first one is another kind of file
  // under a disc image's name: its bytes would only be misread as a tree.
  if (VolumeDescriptors(image, firstDescriptor).empty()) {
    listing.message = "Unable to read MyIsoPVD. ERROR 3" +
                      NotADiscImage(image, request.archiveName, firstDescriptor);
    return std::nullopt;
  }
  IsoVolume volume;
  volume.descriptorOffset = SessionDescriptors(image, firstDescriptor).back();
  const auto size = image.U32LE(volume.descriptorOffset + kPathTableSize);
  const auto sector = image.U32LE(volume.descriptorOffset + kPathTableSector);
  if (!image.Contains(volume.descriptorOffset, kSector) || !size || !sector) {
    listing.message = "Unable to read MyIsoPVD. ERROR 3";
    return std::nullopt;
  }
  volume.tableSize = *size;
  volume.tableSector = *sector;
  return volume;
}

// The directories of the type L path table, in its order and in the walk's: by parent number,
// equal parents keeping the table's order.
struct PathTable {
  std::vector<IsoDirectory> inTableOrder;
  std::vector<IsoDirectory> walkOrder;
};

PathTable ReadPathTable(BinaryReader& image, ReaderRun& run, const IsoVolume& volume,
                        std::uint32_t addedSectors) {
  PathTable table;
  std::vector<IsoDirectory>& dirs = table.inTableOrder;
  const std::uint64_t tableStart = (std::uint64_t{volume.tableSector} + addedSectors) * kSector;
  const std::uint64_t tableEnd = tableStart + volume.tableSize;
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
  if (dirs.empty() && volume.tableSize == 0) run.Damaged("its path table is empty");
  table.walkOrder = dirs;
  std::stable_sort(
      table.walkOrder.begin(), table.walkOrder.end(),
      [](const IsoDirectory& a, const IsoDirectory& b) { return a.parent < b.parent; });
  return table;
}

// What the image carries beside its ISO 9660 names, and which names the rows' paths take: those
// of the richest view the image carries (UDF, then Rock Ridge, then Joliet), unless the ISO 9660
// names were asked for.
struct IsoViews {
  std::uint64_t volumeStart = 0;
  std::uint64_t descriptorOffset = 0;  // the newest session's
  std::uint32_t rootExtent = 0;
  std::optional<std::uint8_t> rockRidgeSkip;
  bool hasOtherTree = false;  // a supplementary descriptor (Joliet, enhanced)
  bool udfNamesFiles = false;
  bool viewNamesFiles = false;  // a view names the paths: known once the whole tree is walked
  bool paths = false;           // the rows carry paths at all
};

IsoViews FindViews(const ListingRequest& request, BinaryReader& image, const PathTable& table,
                   std::uint64_t firstDescriptor, std::uint64_t descriptorOffset) {
  IsoViews views;
  views.volumeStart = firstDescriptor - 16 * kSector;
  views.descriptorOffset = descriptorOffset;
  views.paths = request.paths;
  if (!table.inTableOrder.empty()) {
    views.rootExtent = table.inTableOrder.front().extent;
    views.rockRidgeSkip = RockRidgeSkip(image, views.rootExtent);
  }
  views.udfNamesFiles =
      request.paths && !request.isoNames && HoldsUdfVolume(image, views.volumeStart);
  views.viewNamesFiles =
      request.paths && !request.isoNames &&
      (views.rockRidgeSkip || HasJoliet(image, descriptorOffset) || views.udfNamesFiles);
  const auto descriptors = VolumeDescriptors(image, descriptorOffset);
  views.hasOtherTree = std::any_of(descriptors.begin(), descriptors.end(), [](const auto& d) {
    return d.second == kSupplementaryDescriptor;
  });
  return views;
}

// What the walk of the primary tree leaves for the views and the hidden files.
struct PrimaryWalk {
  std::vector<ListedDirectory> listed;  // the directories that gave rows, in walk order
  ViewPlaces places;
  // The names of the directory's files, or of every file while a view waits for them.
  std::string names;
  std::vector<std::uint64_t>
      keys;  // each file's extent, then size, while another tree may need them
};

// Walks the directories in the walk's order, each extent once, logging and adding each file's
// row as it comes.
PrimaryWalk WalkPrimaryTree(BinaryReader& image, ReaderRun& run, const PathTable& table,
                            const IsoViews& views) {
  PrimaryWalk walk;
  std::uint64_t continuationBudget = image.Length();
  std::vector<unsigned char> extent;  // the directory extent read, kept for its room
  // The root's own record continues its system use area (the ER entry) in an area of its own,
  // read here so that a rebuild keeps it as table.
  const std::uint64_t rootRecord = std::uint64_t{views.rootExtent} * kSector;
  if (views.rockRidgeSkip)
    if (const auto root = ReadDirectoryRecord(image, rootRecord, extent))
      ReadSystemUse(image, *root, rootRecord, 0, continuationBudget);
  // Each extent is listed once: directories that share one would multiply the rows without end.
  std::unordered_set<std::uint32_t> listedExtents;
  std::uint64_t budget = image.Length();
  std::vector<ListedFile> files;
  FilesInExtents filesInExtents;
  std::string whole;
  std::string mapped;
  Entry row;
  const bool isoPaths = views.paths && !views.viewNamesFiles;
  for (const IsoDirectory& dir : table.walkOrder) {
    if (budget == 0) break;
    if (!listedExtents.insert(dir.extent).second) {
      run.Damaged("two directories share one extent");
      continue;
    }
    files.clear();
    if (!views.viewNamesFiles) walk.names.clear();
    ListIsoDirectory(image, dir, run, budget, views.rockRidgeSkip, walk.places, continuationBudget,
                     walk.names, files, extent);
    if (files.empty()) continue;
    filesInExtents.clear();
    JoinExtents(files, walk.names, filesInExtents);
    ListedDirectory& block = walk.listed.emplace_back();
    block.dir = &dir;
    block.path = FullPath(table.inTableOrder, dir);
    block.firstRow = run.RowsAdded();
    block.rows = files.size();
    if (views.hasOtherTree)
      for (const ListedFile& f : files) walk.keys.push_back(std::uint64_t{f.extent} << 32 | f.size);
    for (std::size_t i = 0; i < files.size(); ++i) {
      WholeNameInto(whole, dir, files[i].FileName(walk.names));
      run.Log(files[i].extent, files[i].size, files[i].pos, whole);
      FillFileRow(row, mapped, isoPaths, block, files[i], i, walk.names, whole, filesInExtents);
      run.AddRow(row);
    }
    if (views.viewNamesFiles) block.files = files;
  }
  return walk;
}

// The other trees are walked whole, so that a rebuild keeps their records as table. They are
// paired with the primary one only where that names paths, or where one may hold a file that the
// primary tree lacks: more records of an extent and size than the primary tree has (`keys`).
ImageTrees PairedTrees(BinaryReader& image, const IsoViews& views,
                       std::vector<std::uint64_t> keys) {
  if (!views.hasOtherTree) return {};
  bool pair = views.viewNamesFiles && !views.rockRidgeSkip;
  std::sort(keys.begin(), keys.end());
  std::uint64_t otherBudget = image.Length();
  std::unordered_map<std::uint64_t, Tree>
      walked;  // by descriptor, so that pairing walks none again
  for (const auto& [at, type] : VolumeDescriptors(image, views.descriptorOffset)) {
    if (type != kSupplementaryDescriptor || pair) continue;
    const Tree& other = walked[at] = WalkTree(image, at + kRootRecord, otherBudget);
    std::vector<std::uint64_t> otherKeys;
    otherKeys.reserve(other.files.size());
    for (const TreeFile& f : other.files)
      otherKeys.push_back(std::uint64_t{f.extent} << 32 | f.size);
    std::sort(otherKeys.begin(), otherKeys.end());
    pair = !std::includes(keys.begin(), keys.end(), otherKeys.begin(), otherKeys.end());
  }
  std::vector<std::uint64_t>().swap(keys);
  return pair ? WalkImageTrees(image, views.descriptorOffset, std::move(walked)) : ImageTrees();
}

// Each listed file's path in the Rock Ridge view, by its record's position; the names are decoded
// in the encoding chosen (or guessed from every name the view holds).
std::unordered_map<std::uint64_t, std::string> RockRidgePaths(ReaderRun& run, NameEncoding choice,
                                                              const IsoViews& views,
                                                              PrimaryWalk& walk) {
  std::unordered_map<std::uint64_t, std::string> paths;
  const std::string& names = walk.names;
  NameDecoder decoder(RockRidgeEncoding(choice, walk.places, walk.listed, names));
  run.NamesDecodedAs(decoder.Encoding());
  for (auto& [extent, place] : walk.places)
    if (!IsAsciiName(place.name)) place.name = decoder.Text(place.name);
  for (const ListedDirectory& dir : walk.listed) {
    const auto path = RockRidgePath(walk.places, views.rootExtent, dir.dir->extent);
    for (const ListedFile& file : dir.files) {
      const std::string_view rrName = file.RockRidgeName(names);
      const std::string name =
          PathPart(rrName.empty()        ? std::string(IsoPathName(file.FileName(names)))
                   : IsAsciiName(rrName) ? std::string(rrName)
                                         : decoder.Text(rrName));
      paths[file.pos] = path ? (path->empty() ? name : *path + "/" + name)
                             : (dir.path.empty() ? name : dir.path + "/" + name);
    }
  }
  return paths;
}

// Gives the listed files their paths in the view that names them: Rock Ridge or Joliet, and UDF
// over either; a file no view names keeps its ISO 9660 path.
void SetViewPaths(const ListingRequest& request, BinaryReader& image, ReaderRun& run,
                  const IsoViews& views, const ImageTrees& trees, PrimaryWalk& walk) {
  std::unordered_map<std::uint64_t, std::string> viewPaths =
      views.rockRidgeSkip ? RockRidgePaths(run, request.nameEncoding, views, walk)
                          : JolietPaths(image, trees);
  if (views.udfNamesFiles) {
    // The UDF tree is read apart: its structures are no table of the ISO 9660 listing.
    BinaryReader udfImage;
    std::vector<IsoRecord> records;
    for (const ListedDirectory& dir : walk.listed)
      for (const ListedFile& file : dir.files)
        records.push_back({file.pos, std::uint64_t{file.extent} * kSector, file.size});
    if (udfImage.Open(request.archive))
      for (auto& [pos, path] : UdfPaths(udfImage, views.volumeStart, records))
        viewPaths[pos] = std::move(path);
  }
  // Files of same-named folders in different places keep their own files on disk. Each view path
  // is used once, and let go as it is.
  std::string path, whole, mapped;
  for (ListedDirectory& dir : walk.listed) {
    for (std::size_t i = 0; i < dir.files.size(); ++i) {
      const ListedFile& file = dir.files[i];
      if (auto node = viewPaths.extract(file.pos); !node.empty()) {
        path = std::move(node.mapped());
      } else {
        const std::string_view fileName = file.FileName(walk.names);
        WholeNameInto(whole, *dir.dir, fileName);
        IsoPathInto(path, mapped, dir.path, fileName, RowName(whole));
      }
      if (!path.empty()) run.SetRowPath(dir.firstRow + i, path);
    }
    std::vector<ListedFile>().swap(dir.files);
  }
}

// The listed folder that shows a hidden file: its folder as the path table lists it, or the
// nearest one above it that is listed, else the root; a folder whose files the primary tree hides
// all is listed where the walk meets it.
std::size_t HiddenFileBlock(const HiddenFile& h, const ImageTrees& trees, const PathTable& table,
                            const std::unordered_map<std::uint32_t, const IsoDirectory*>& dirAt,
                            std::vector<ListedDirectory>& listed) {
  const IsoDirectory* folder = nullptr;
  for (std::size_t d = h.primaryDir;; d = trees.primary.dirs[d].parent) {
    if (const auto it = dirAt.find(trees.primary.dirs[d].extent); it != dirAt.end()) {
      folder = it->second;
      break;
    }
    if (d == 0) break;
  }
  if (!folder)
    folder = &*std::find_if(table.walkOrder.begin(), table.walkOrder.end(),
                            [](const IsoDirectory& d) { return d.number == 1; });
  auto block = std::find_if(listed.begin(), listed.end(),
                            [&](const ListedDirectory& b) { return b.dir == folder; });
  if (block == listed.end()) {
    block = listed.insert(std::find_if(listed.begin(), listed.end(),
                                       [&](const ListedDirectory& b) { return b.dir > folder; }),
                          ListedDirectory{});
    block->dir = folder;
    block->path = FullPath(table.inTableOrder, *folder);
  }
  return static_cast<std::size_t>(block - listed.begin());
}

// The row of a file that only another tree holds, in `block`: numbered on from its folder's
// files, named by its folder and name in its own tree; `whole` is its whole name.
Entry HiddenRow(const HiddenFile& h, const ListedDirectory& block, const std::string& whole,
                const IsoViews& views, const ViewPlaces& places) {
  Entry row;
  row.number = static_cast<std::uint32_t>(block.rows + block.hiddenRows);
  row.name.assign(RowName(whole));
  row.start = std::uint64_t{h.file->extent} * kSector;
  row.size = h.file->size;
  row.pos = h.file->pos;
  row.type = TypeOf(h.name);
  if (views.paths) {
    std::string folderPath = block.path;
    if (views.viewNamesFiles && views.rockRidgeSkip)
      folderPath = RockRidgePath(places, views.rootExtent, block.dir->extent).value_or(block.path);
    else if (views.viewNamesFiles)
      folderPath = h.path;
    row.path = folderPath.empty() ? PathPart(h.name) : folderPath + "/" + PathPart(h.name);
  }
  return row;
}

// Files that only another tree holds (hidden from the primary one): each is a row after the
// files of its folder.
void AddHiddenRows(BinaryReader& image, ReaderRun& run, const PathTable& table,
                   const IsoViews& views, const ImageTrees& trees, PrimaryWalk& walk) {
  if (table.walkOrder.empty()) return;
  const std::vector<HiddenFile> hidden = HiddenFiles(image, trees);
  if (hidden.empty()) return;
  std::unordered_map<std::uint32_t, const IsoDirectory*> dirAt;
  for (const IsoDirectory& d : table.walkOrder) dirAt.emplace(d.extent, &d);
  std::vector<std::pair<const IsoDirectory*, const HiddenFile*>> inFolders;
  for (const HiddenFile& h : hidden)
    inFolders.emplace_back(walk.listed[HiddenFileBlock(h, trees, table, dirAt, walk.listed)].dir,
                           &h);
  std::unordered_map<const IsoDirectory*, std::size_t> blockOf;
  for (std::size_t b = 0; b < walk.listed.size(); ++b) blockOf.emplace(walk.listed[b].dir, b);
  std::stable_sort(inFolders.begin(), inFolders.end(), [&](const auto& a, const auto& b) {
    return blockOf.at(a.first) < blockOf.at(b.first);
  });
  for (const auto& [folder, h] : inFolders) {
    ListedDirectory& block = walk.listed[blockOf.at(folder)];
    if (block.hiddenRows == 0) block.firstHiddenRow = run.RowsAdded();
    ++block.hiddenRows;
    const std::string whole = h->folder + "\\" + h->name;
    run.Log(h->file->extent, h->file->size, h->file->pos, whole);
    run.AddRow(HiddenRow(*h, block, whole, views, walk.places));
  }
}

// `firstDescriptor` is the volume's; the newest session's descriptors are listed.
void ListIsoImage(const ListingRequest& request, Listing& listing, std::uint64_t firstDescriptor,
                  std::uint32_t addedSectors, const char* seekError) {
  // Joliet and UDF names are made UTF-8 from UTF-16 as they are read, and Rock Ridge names are
  // decoded here, as paths are made of them.
  listing.namesAreText = true;
  const std::optional<IsoVolume> volume = FindVolume(request, listing, firstDescriptor, seekError);
  if (!volume) return;
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& image = run.Archive();
  if (!image.IsOpen()) return;
  std::uint64_t pathTableBudget = image.Length();
  ReadDescriptorSet(image, firstDescriptor, addedSectors, pathTableBudget);
  if (volume->descriptorOffset != firstDescriptor)
    ReadDescriptorSet(image, volume->descriptorOffset, addedSectors, pathTableBudget);
  const PathTable table = ReadPathTable(image, run, *volume, addedSectors);
  const IsoViews views =
      FindViews(request, image, table, firstDescriptor, volume->descriptorOffset);
  // Rows are added as the walk meets their files; the order shown is given at the end.
  PrimaryWalk walk = WalkPrimaryTree(image, run, table, views);
  const ImageTrees trees = PairedTrees(image, views, std::move(walk.keys));
  if (views.viewNamesFiles) SetViewPaths(request, image, run, views, trees, walk);
  AddHiddenRows(image, run, table, views, trees, walk);
  if (!walk.listed.empty()) run.OrderRows(ShownOrder(walk.listed, run.RowsAdded()));
  run.SetCount(run.RowsAdded());
}

}  // namespace

void IsoReader(const ListingRequest& request, Listing& listing) {
  ListIsoImage(request, listing, 0x8000, 0, "Unable to seek to offset 0x8000. ERROR 2");
}

void CvmReader(const ListingRequest& request, Listing& listing) {
  ListIsoImage(request, listing, 38912, 3, "Unable to seek to offset 38912. ERROR 2");
}

extern const RecordWriter kIsoRecordWriter, kCvmRecordWriter;
extern const Layout kIsoLayout, kCvmLayout;
const Layout kIsoLayout = {
    {.name = "ISO", .detection = {true, {"ISO"}, {}}, .list = IsoReader},
    kIsoRecordWriter,
};
const Layout kCvmLayout = {
    {.name = "CVM", .detection = {true, {"CVM"}, {}}, .list = CvmReader},
    kCvmRecordWriter,
};

}  // namespace kavix
