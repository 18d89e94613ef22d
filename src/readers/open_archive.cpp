/*
 * Opens an archive for a session: sets its path fields, opens its file once, takes the chosen
 * layout or detects one, asks for a table file when the layout keeps its table apart, and lists it
 * into entries. An archive inside another becomes a byte range of the outermost file, and
 * OpenArchiveAt walks a path of nested entry names one archive at a time by recursion. Failures
 * come back as messages or empty results; only memory exhaustion is caught as an exception.
 */
#include "readers/open_archive.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "readers/layout_registry.h"
#include "readers/layout_sources.h"

namespace kavix {

// Dropping `inside` and `opened` lets the next DetectArchive open the new file rather than reuse a
// previous range or handle.
void SetArchiveFile(Archive& session, const std::filesystem::path& path) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  session.folder = absolute.parent_path();
  session.bareName = absolute.filename().string();
  session.extension = ExtensionOf(session.bareName);
  session.fullPath = absolute.string();
  session.inside.reset();
  session.opened.reset();
}

std::string ExtensionOf(std::string_view name) {
  // The last dot decides: "a.b.afs" gives "afs"; no dot, or a trailing one, gives an empty
  // extension.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

ArchiveDetection DetectArchive(Archive& session) {
  ArchiveDetection detection;
  // Cleared first so every early return leaves no layout from an earlier file behind.
  session.layout = nullptr;
  if (session.bareName.empty()) return detection;
  // The one open of the archive's file: everything after reads through it. An archive inside
  // another already shares the outer one's.
  if (!session.inside)
    session.opened = std::make_shared<const File>(File::OpenRead(session.ArchiveFile()));
  BinaryReader archive;
  detection.readable = archive.Open(session.ArchiveSource());
  detection.error = archive.Error();
  if (!detection.readable) return detection;
  // A layout the user chose skips detection, so neither mark below is set.
  if (session.chosenLayout) {
    session.layout = session.chosenLayout;
    return detection;
  }
  const Detection found = DetectLayout(session.bareName, session.extension, archive);
  // These marks are only ever set here, never cleared.
  if (found.mark == DetectionMark::kDataBin) session.dataBinMark = true;
  if (found.mark == DetectionMark::kBf) session.bfMark = true;
  session.layout = found.layout;
  return detection;
}

std::string OpeningFailure(const Archive& session, const ArchiveDetection& detection) {
  if (!detection.readable)
    return "Error Opening " + session.bareName + ": " + FailureReason(detection.error);
  return NotSupportedMessage();
}

// The refusal names what would have been read, from every source detection tries (the user's
// descriptions, the built-in layouts, the shipped ones), so that it never falls behind. A user's
// description may take a built-in layout's name: each name is given once.
std::string NotSupportedMessage() {
  // The first appearance of a name fixes its place, so a user description reusing a built-in name
  // shows where the user's come, once.
  std::vector<std::string> seen;
  std::string names;
  for (const KnownLayout& known : AllLayouts()) {
    const std::string name = known.layout->name;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "File type not supported.\nKavix Explorer reads " + names +
         ", each told by the file's name or extension (some also by its first bytes); the "
         "README lists the names of each.";
}

Listing ListSessionArchive(Archive& session, ListingUse use) {
  ListingRequest request = ListingRequestFor(session);
  if (!use.indexLog) request.indexLog.clear();
  request.paths = use.paths;
  // TakeListing moves the entries out into the session's keeping and back; putting them into
  // listing.entries returns them with the listing.
  Listing listing = ListArchive(*session.layout, request);
  listing.entries = TakeListing(session, listing);
  return listing;
}

OpenedArchive OpenArchive(Archive opening, const TableFileChoice& chooseTableFile, ListingUse use) {
  OpenedArchive opened;
  Archive& session = opened.session;
  session = std::move(opening);
  const ArchiveDetection detection = DetectArchive(session);
  if (!session.layout) {
    opened.message = OpeningFailure(session, detection);
    return opened;
  }
  if (session.layout->KeepsTableApart()) {
    // A chooser that declines ends the opening with no message and `listed` false.
    if (!chooseTableFile(session, *session.layout)) return opened;
    // The archive named as its own table file would have both listed from one file's bytes and
    // both rebuilt copies written under one name.
    if (TableFileIsArchive(session)) {
      opened.message = session.tableFileName + " is the archive itself, not its table file.";
      // Cleared so a later attempt does not pick up the same wrong table file.
      session.tableFileName.clear();
      return opened;
    }
  }
  // A table that claims more entries than memory holds ends the opening, not the program; the
  // rows read so far are let go.
  try {
    opened.listing = ListSessionArchive(session, use);
  } catch (const std::bad_alloc&) {
    opened.listing = Listing();
    opened.message =
        "Out of memory: " + session.bareName + " lists more entries than fit in memory.";
    return opened;
  }
  opened.listed = true;
  opened.message = opened.listing.message;
  return opened;
}

Archive InnerArchiveOf(const Archive& outer, const Entry& entry, std::string_view entryPath) {
  Archive inner;
  inner.folder = outer.folder;
  // Either separator counts: "DATA/SUB\\VOICE.AFS" gives "VOICE.AFS".
  const auto slash = entryPath.find_last_of("/\\");
  inner.bareName =
      std::string(slash == std::string_view::npos ? entryPath : entryPath.substr(slash + 1));
  inner.extension = ExtensionOf(inner.bareName);
  inner.fullPath = outer.fullPath + "/" + std::string(entryPath);
  inner.isoNames = outer.isoNames;
  inner.nameEncoding = outer.nameEncoding;
  inner.memberForm = outer.memberForm;
  inner.opened = outer.opened;
  // Offsets add up: an archive at any depth is a range of the outermost file.
  const ByteSource source = outer.ArchiveSource();
  BinaryReader reader;
  // An unreadable outer source gives length 0, and so an empty range.
  const std::uint64_t outerLength = reader.Open(source) ? reader.Length() : 0;
  // With an outer length of 1000, an entry at 900 of size 300 holds 100 bytes; one at 1200 holds
  // 0. InnerArchiveRefusal then refuses either, as the range is shorter than the size.
  const std::uint64_t held =
      entry.start >= outerLength ? 0 : std::min(entry.size, outerLength - entry.start);
  inner.inside = Archive::Range{source.file, source.offset + entry.start, held};
  return inner;
}

std::optional<std::string> InnerArchiveRefusal(const Archive& inner, const Entry& entry) {
  if (entry.extents)
    return inner.bareName + " is stored in several extents; it cannot be opened inside " +
           "the archive that holds it.";
  if (inner.inside && inner.inside->length < entry.size)
    return inner.bareName + " reaches past the end of the archive that holds it.";
  // `layout` is set only after DetectArchive, which OpenInnerArchive runs before asking.
  if (inner.layout && inner.layout->KeepsTableApart())
    return inner.bareName + " keeps its table in a table file; an archive of that kind cannot " +
           "be opened inside another one.";
  return std::nullopt;
}

std::string EntryNamePath(const Entry& entry) {
  return EntryRelativePath(EntryPathText(entry));
}

std::string EntryNamePath(const EntryList& rows, std::size_t i) {
  EntryList::TextBuffer buffer;
  std::string joined;
  return EntryRelativePath(rows.PathText(i, buffer, joined));
}

std::vector<int> RowsNamed(const EntryList& entries, std::string_view text) {
  std::vector<int> rows;
  // "#12" picks row index 11; at most nine digits follow '#', so stoull cannot overflow. "#0" or a
  // number past the rows gives no row, and no name match is tried then.
  if (text.size() > 1 && text[0] == '#' &&
      text.find_first_not_of("0123456789", 1) == std::string_view::npos && text.size() <= 10) {
    const std::uint64_t n = std::stoull(std::string(text.substr(1)));
    if (n >= 1 && n <= entries.size()) rows.push_back(static_cast<int>(n - 1));
    return rows;
  }
  // Several rows may share a path, and all of them are returned.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (EntryNamePath(entries, i) == text) rows.push_back(static_cast<int>(i));
  return rows;
}

std::optional<InnerArchive> OpenInnerArchive(const Archive& outer, const Entry& entry,
                                             std::string_view path, bool writeIndexLog,
                                             std::string& message) {
  InnerArchive inner{InnerArchiveOf(outer, entry, path), {}, {}};
  Archive& session = inner.session;
  const ArchiveDetection detection = DetectArchive(session);
  if (!session.layout) {
    message = detection.readable ? std::string(path) + " is no archive of a layout Kavix reads."
                                 : OpeningFailure(session, detection);
    return std::nullopt;
  }
  if (const auto why = InnerArchiveRefusal(session, entry)) {
    message = *why;
    return std::nullopt;
  }
  Listing listing = ListSessionArchive(session, {.indexLog = writeIndexLog});
  // Any message, damage included, refuses the inner archive outright.
  if (!listing.message.empty()) {
    message = listing.message;
    return std::nullopt;
  }
  inner.notice = listing.notice;
  inner.entries = std::move(listing.entries);
  return inner;
}

std::optional<InnerArchive> OpenArchiveAt(const Archive& outer, const EntryList& rows,
                                          std::string_view path, bool writeIndexLog,
                                          std::string& message) {
  // The longest leading part of the path that names an entry is the next archive down.
  const auto [end, named] =
      LongestNamedHead(path, [&](std::string_view head) { return RowsNamed(rows, head); });
  // An end of 0 means no leading part named an entry.
  if (end > 0) {
    // When several rows share the name, the first is opened.
    const Entry entry = rows[static_cast<std::size_t>(named.front())];
    const bool last = end == path.size();
    // Only the last archive of the path writes its IndexLog.
    auto inner =
        OpenInnerArchive(outer, entry, path.substr(0, end), writeIndexLog && last, message);
    if (!inner || last) return inner;
    // If "A.AFS/B.AFS/c.bin" has the head "A.AFS" (end 5), the character after it is skipped and
    // "B.AFS/c.bin" is looked up among A.AFS's entries.
    return OpenArchiveAt(inner->session, inner->entries, path.substr(end + 1), writeIndexLog,
                         message);
  }
  message = std::string(path) + " names no entry of " + outer.bareName + ".";
  return std::nullopt;
}

}  // namespace kavix
