// An opened archive: its file (opened once, or a range of the file that holds it), its layout,
// its table file, what its listing found (the files' identities, damage, the bytes read as
// table) and the user's choices for how it is read. Every operation takes an Archive and rows of
// its listing. Every output is named after the archive and placed in its folder; the process's
// current directory is never changed.
//
// Rows: every operation (extract, both rebuilds, verify, relink, replace) takes the archive's
// rows as one EntryList in the order the table shows them, and works through them in that order;
// a row's index in it is the row the operation reports. Which rows it works on is its selection:
// the checked rows (extract, both rebuilds; verify compares the unchecked ones, which a rebuild
// carried over, with the archive's own bytes), the highlighted rows as indices into the
// EntryList (relink), or the rows that replacements name by path, or by "#N" for its row N
// (replace).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/binary_reader.h"
#include "core/file_io.h"
#include "core/name_encoding.h"

namespace kavix {

struct Layout;
class ByteRanges;

// How a ZIP's members become files: by default a member extracts as its contents, except in the
// game's fixed shape, whose entries are their local records; the user may ask for either.
enum class MemberForm { kDefault, kRecords, kContents };

struct Archive {
  std::filesystem::path folder;  // the archive's folder; every name resolves against it
  std::string bareName;
  std::string fullPath;
  std::string extension;
  std::string tableFileName;
  std::filesystem::path tableFolder;  // where the table file was chosen
  std::uint32_t entryCount = 0;
  bool dataBinMark = false;
  bool bfMark = false;
  std::uint64_t rebuiltDataEnd = 0;
  // Disc images name their entries' paths in ISO 9660 names, not in the Rock Ridge or Joliet
  // names the image also carries. A choice of the user's, kept while archives come and go.
  bool isoNames = false;
  // How the archive's names become text: the user's choice (--names, the window's menu), kept
  // while archives come and go. Readers keep the names' bytes.
  NameEncoding nameEncoding = NameEncoding::kAuto;
  // How ZIP members become files: the user's choice (--records, --contents, the window's menu),
  // kept while archives come and go.
  MemberForm memberForm = MemberForm::kDefault;
  // The open archive's entries extract as their contents (a ZIP's members, as the listing chose
  // them), not as the bytes they are stored as.
  bool membersAsContents = false;
  // The layout whose reader listed the archive; none when no reader took it.
  const Layout* layout = nullptr;
  // The layout the user named for this archive (a description file), taken without detection.
  const Layout* chosenLayout = nullptr;
  // What the listing read, so that relink writes only into the very files whose records the
  // table shows, as they were then (identity, size, modification time), and never into a table
  // the listing found damaged.
  std::optional<FileStamp> listedArchive;
  std::optional<FileStamp> listedTableFile;
  bool listingDamaged = false;
  // Why relink cannot work on what this listing found, when that depends on the archive's shape
  // rather than on its layout alone.
  const char* relinkRefusal = nullptr;
  // The bytes of the archive its listing read as table; a rebuild keeps them.
  std::shared_ptr<const ByteRanges> tableReads;

  // An archive inside another file (an archive inside a disc image, at any depth) is a range of
  // that file's bytes; its outputs are still named after bareName and written in `folder`.
  struct Range {
    std::filesystem::path file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<Range> inside;
  // The file that holds the archive (the outermost one for an archive inside another), opened
  // once when the archive is opened: detection, the listing and every operation read through
  // it. None before then; it is opened by its path.
  std::shared_ptr<const File> opened;

  std::filesystem::path PathOf(const std::string& name) const { return folder / name; }
  // Where the archive's bytes lie: its own file, or its range of the file that holds it.
  ByteSource ArchiveSource() const {
    if (inside) return {inside->file, inside->offset, inside->length, opened};
    return {PathOf(bareName), 0, std::nullopt, opened};
  }
  // The file that holds the archive: the one opened with it, or (for an archive not yet opened)
  // the file at its path, opened now. Check IsOpen() and Error().
  std::shared_ptr<const File> OpenedFile() const {
    return opened ? opened : std::make_shared<const File>(File::OpenRead(ArchiveFile()));
  }
  std::filesystem::path ArchiveFile() const { return inside ? inside->file : PathOf(bareName); }
  std::uint64_t ArchiveOffset() const { return inside ? inside->offset : 0; }
  std::string ExtractionFolderName() const { return "@" + bareName; }
  std::string RebuiltName() const { return "NEW-" + bareName; }
  std::string ReindexLogName() const { return "Reindex-" + bareName + ".txt"; }
  std::string MovedListName() const { return "Moved-" + bareName + ".txt"; }
  std::filesystem::path TableFilePath() const { return tableFolder / tableFileName; }
};

}  // namespace kavix
