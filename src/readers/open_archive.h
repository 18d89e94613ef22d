// Opening an archive, the same for the window and the command line, and the same for a file of
// its own and for an archive that lies inside another (an AFS inside a disc image): its layout is
// told by its name and its first bytes, and its reader lists it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "readers/list_archive.h"

namespace kavix {

// Names the file at `path` (made absolute) as the session's archive: its folder, bare name,
// extension and full path.
void SetArchiveFile(Archive& session, const std::filesystem::path& path);

// The characters after the name's last ".", none when it has none.
std::string ExtensionOf(std::string_view name);

struct ArchiveDetection {
  bool readable = false;
  int error = 0;  // why the archive could not be read (see FailureReason)
};
// Tells the layout of the session's archive by its bare name and its bytes: sets session.layout
// (none when no reader takes it) and the detection marks.
ArchiveDetection DetectArchive(Archive& session);

// What opening says when no reader took the archive.
std::string OpeningFailure(const Archive& session, const ArchiveDetection& detection);
// The message for a file that no layout's reader takes; it names every layout that would be.
std::string NotSupportedMessage();

// What a listing is made for: its IndexLog beside the archive, and a file of its own for every
// row (see ListingRequest::paths).
struct ListingUse {
  bool indexLog = true;
  bool paths = true;
};
// Lists the session's archive with its layout's reader, keeps in the session what the listing
// found out, and returns the listing.
Listing ListSessionArchive(Archive& session, ListingUse use = {});

// An archive as opening found it: its session (the file opened once, the layout, the table file)
// and its listing, whose entries are the rows.
struct OpenedArchive {
  Archive session;
  Listing listing;
  // Why it did not open (no reader takes it, its table file was refused, memory ran out), or the
  // damage its listing found; empty when it opened whole.
  std::string message;
  // The reader listed it, whole or up to the damage the message names.
  bool listed = false;
};
// Chooses the table file of a layout that keeps its table apart into `opening` (tableFolder,
// tableFileName); false when none is chosen, which the chooser has told the user of.
using TableFileChoice = std::function<bool(Archive& opening, const Layout& layout)>;
// Opening, the one way both front ends open an archive: detects the layout of `opening`'s file
// (opening it, once, for everything after), has a table file chosen where the layout needs one,
// and lists the archive.
OpenedArchive OpenArchive(Archive opening, const TableFileChoice& chooseTableFile,
                          ListingUse use = {});

// The session of the archive that `entry` of `outer`'s archive holds, named by the last part of
// `entryPath`: its bytes are the entry's range of the same file, its outputs go beside the
// outermost archive. Its layout is not yet detected.
Archive InnerArchiveOf(const Archive& outer, const Entry& entry, std::string_view entryPath);

// Why an entry cannot be opened as an archive inside its outer one; nothing when it can.
std::optional<std::string> InnerArchiveRefusal(const Archive& inner, const Entry& entry);

// The path an entry is named by, as `list --json` shows it: "DATA/VOICE.AFS".
std::string EntryNamePath(const Entry& entry);
// The same for row i of `rows`.
std::string EntryNamePath(const EntryList& rows, std::size_t i);

// The rows that `text` names among `entries`: the rows of its path (several for a file recorded
// in several extents), or row N (1-based, in the order of `entries`) for "#N". None when it names
// none.
std::vector<int> RowsNamed(const EntryList& entries, std::string_view text);

// An archive opened inside another, with its rows in the order listed.
struct InnerArchive {
  Archive session;
  EntryList entries;
  std::string notice;  // a note that is no failure (its IndexLog could not be written)
};
// Opens the archive that row `row` of `outer` holds (named `path` there) as an archive of its
// own: detected by its name and bytes, listed (with its IndexLog beside the outermost archive when
// `writeIndexLog`). Nothing, with `message` set, when it is no archive Kavix can open there or
// its listing found damage.
std::optional<InnerArchive> OpenInnerArchive(const Archive& outer, const Entry& entry,
                                             std::string_view path, bool writeIndexLog,
                                             std::string& message);
// Follows `path` ("DATA/VOICE.AFS", or "DATA/VOICE.AFS/INNER.AFS" at any depth) from the rows of
// `outer` down to the archive it names.
std::optional<InnerArchive> OpenArchiveAt(const Archive& outer, const EntryList& rows,
                                          std::string_view path, bool writeIndexLog,
                                          std::string& message);

}  // namespace kavix
