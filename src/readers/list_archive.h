// Listing an archive: a layout's reader turns a byte source (a file, or a range of another file)
// and, for a layout that keeps its table apart, a table file into entries and IndexLog lines.
// Damage comes back as a value; nothing here knows a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/archive.h"
#include "core/binary_reader.h"
#include "core/entry_list.h"
#include "core/file_io.h"

namespace kavix {

struct Layout;

struct ListingRequest {
  ByteSource archive;
  // The archive's file name, as messages and made-up entry names use it ("VOICE.AFS").
  std::string archiveName;
  // The table file of a layout that keeps its table apart; empty for the others.
  std::filesystem::path tableFile;
  // Where the IndexLog goes (named after the table file and beside it for a layout that lists
  // from there); empty: none is written, as for a listing made only to compare.
  std::filesystem::path indexLog;
  // Disc images keep ISO 9660 names in their entries' paths.
  bool isoNames = false;
  // How the names' bytes become text (see EntryList::DecodeNames).
  NameEncoding nameEncoding = NameEncoding::kAuto;
  // How a ZIP's members become files.
  MemberForm memberForm = MemberForm::kDefault;
  // Whether every row gets a file of its own (AssignEntryPaths). A listing that is only shown
  // needs none: a disc image's rows then carry no paths, and other rows keep the paths they
  // want, which two of them may share.
  bool paths = true;
};

struct Listing {
  // Every entry in the order the layout lists them, checked, each with a path of its own.
  EntryList entries;
  // The entry count the table claims, once it was read; nothing when the listing ended before.
  std::optional<std::uint32_t> count;
  std::uint64_t archiveLength = 0;
  // The first thing that went wrong, as a message box says it; empty when nothing did.
  std::string message;
  // The table does not hold what it claims (the message says how): relink is refused then.
  bool damaged = false;
  // A note that is no failure (the IndexLog could not be written).
  std::string notice;
  // The reader gave its names as UTF-8 text already (a disc image's, a ZIP's): they are not
  // decoded in the request's name encoding.
  bool namesAreText = false;
  // What `auto` takes for names that are neither UTF-8 nor Shift-JIS (see NameEncodingGuess).
  NameEncoding nameFallback = NameEncodingGuess::kFallback;
  // The encoding the layout's names are in, taken when the request leaves the choice to Auto.
  std::optional<NameEncoding> nameEncoding;
  // The entries extract as their contents (a ZIP's members), not as their stored bytes.
  bool membersAsContents = false;
  // Why relink cannot work on what this listing found, when the archive's shape says so.
  const char* relinkRefusal = nullptr;
  // The bytes of the archive the listing read as table; a rebuild keeps them.
  std::shared_ptr<const ByteRanges> tableReads;
  // The files the records were read from, as they were when the listing opened them, so that
  // relink writes only into those very files, unchanged since.
  std::optional<FileStamp> archiveStamp;
  std::optional<FileStamp> tableFileStamp;
};

// The request for the session's open archive: its file, its table file when one was chosen, its
// IndexLog beside it.
ListingRequest ListingRequestFor(const Archive& session);
// Keeps in the session what the listing found out about the files it read (their identities,
// damage, the table bytes) and hands back its entries.
EntryList TakeListing(Archive& session, Listing& listing);
// Whether the table file chosen is the archive itself, under its name or another.
bool TableFileIsArchive(const Archive& session);

// Lists the archive with `layout`'s reader. Throws std::bad_alloc when the entries do not fit in
// memory.
Listing ListArchive(const Layout& layout, const ListingRequest& request);

}  // namespace kavix
