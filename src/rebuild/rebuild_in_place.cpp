// Rebuild that keeps positions: "NEW-<archive>" begins as a copy of the whole archive, each
// checked row's file is written over its entry's old room when it fits there, and a file that
// does not fit is appended after the data (before a trailing table, which is carried after it).
// Games address data by sector, so an entry that did not grow keeps its start. Every entry whose
// start changed is listed in "Moved-<archive>.txt".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"
#include "rebuild/rebuild_in_place.h"

namespace kavix {

namespace {
constexpr std::uint64_t kUnit = 2048;

std::uint64_t RoundUp(std::uint64_t n) {
  return n % kUnit == 0 ? n : n + (kUnit - n % kUnit);
}

// What an entry may occupy in place: from its start up to its old size rounded to the unit, but
// never into another entry's data, a byte the listing read as table (a record, a name, a data
// header) or the layout's tail. A room another entry shares, or one that lies where the archive
// keeps its tables, is no room at all.
class Rooms {
 public:
  // `recordsInArchive`: the rows' Pos are offsets in the archive, not in a table file. Records
  // from `dataEnd` on lie in the tail carried after the data, which no room reaches.
  Rooms(const EntryList& rows, std::uint64_t dataEnd, bool recordsInArchive,
        const ByteRanges* tables)
      : dataEnd_(dataEnd), tables_(tables) {
    for (const Entry& row : rows) {
      const std::uint64_t start = row.start;
      const std::uint64_t size = row.size;
      if (size > 0) extents_.push_back({start, start + size});
      if (recordsInArchive && row.pos < dataEnd) positions_.push_back(row.pos);
    }
    std::sort(extents_.begin(), extents_.end());
    std::sort(positions_.begin(), positions_.end());
    reachBefore_.resize(extents_.size());
    std::uint64_t reach = 0;
    for (std::size_t k = 0; k < extents_.size(); ++k) {
      reachBefore_[k] = reach;
      reach = std::max(reach, extents_[k].second);
    }
  }

  // The room's length for the entry at `start` of `size` bytes.
  std::uint64_t Of(std::uint64_t start, std::uint64_t size) const {
    if (size == 0) return 0;
    if (start >= dataEnd_ || size > dataEnd_ - start) return 0;
    // Tables (headers, directories) lie before the first record's data in every such layout.
    if (!positions_.empty() && start <= positions_.front()) return 0;
    std::uint64_t end = std::min(RoundUp(start + size), dataEnd_);
    const Extent self{start, start + size};
    const auto first = std::lower_bound(extents_.begin(), extents_.end(), Extent{start, 0});
    const auto k = static_cast<std::size_t>(first - extents_.begin());
    // An entry before this one that reaches into it shares its bytes.
    if (k < extents_.size() && reachBefore_[k] > start) return 0;
    for (auto it = first; it != extents_.end() && it->first < end; ++it) {
      if (*it == self) {
        // The same start and size again: a second row of one entry is a shared room as well.
        if (it + 1 != extents_.end() && *(it + 1) == self) return 0;
        continue;
      }
      if (it->first == start) return 0;
      end = std::min(end, it->first);
    }
    if (tables_) {
      const std::uint64_t table = tables_->NextFrom(start);
      if (table <= start) return 0;
      end = std::min(end, table);
    }
    const auto pos = std::lower_bound(positions_.begin(), positions_.end(), start);
    if (pos != positions_.end() && *pos < end) return 0;
    return end - start;
  }

 private:
  using Extent = std::pair<std::uint64_t, std::uint64_t>;
  std::uint64_t dataEnd_;
  const ByteRanges* tables_;
  std::vector<Extent> extents_;
  std::vector<std::uint64_t> reachBefore_;  // the furthest end of the extents before each one
  std::vector<std::uint64_t> positions_;
};

// Writes `size` bytes of `in` at `at` in `out`, then zeros over the rest of the `room`. A hole in
// `in` is skipped by the copy, so where `in` has one the whole room is zeroed first.
bool WriteInPlace(const File& in, std::uint64_t offset, std::uint64_t size, File& out,
                  std::uint64_t at, std::uint64_t room) {
  static const unsigned char zeros[65536] = {};
  const off_t hole = ::lseek(in.fd(), static_cast<off_t>(offset), SEEK_HOLE);
  const bool whole = hole < 0 || static_cast<std::uint64_t>(hole) < offset + size;
  for (std::uint64_t done = whole ? 0 : std::min(size, room); done < room;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room - done, sizeof zeros));
    if (!out.WriteAt(at + done, zeros, n)) return false;
    done += n;
  }
  const off_t end = ::lseek(out.fd(), 0, SEEK_END);
  if (end < 0 || ::lseek(out.fd(), static_cast<off_t>(at), SEEK_SET) < 0) return false;
  const bool copied = CopyRange(in, offset, size, out) == static_cast<std::int64_t>(size);
  return ::lseek(out.fd(), end, SEEK_SET) >= 0 && copied;
}

// Appends the archive's first `length` bytes (from `base` in its file) to `out`, all but the
// `rooms` that entries written in place fill whole anyway: those stay holes until they are
// written, so their old bytes are not copied only to be written over.
bool CopyAround(const File& archive, std::uint64_t base, std::uint64_t length,
                std::vector<std::pair<std::uint64_t, std::uint64_t>> rooms, File& out) {
  std::sort(rooms.begin(), rooms.end());
  std::uint64_t at = 0;
  bool skipped = false;
  for (auto [begin, end] : rooms) {
    begin = std::max(begin, at);
    end = std::min(end, length);
    if (begin >= end) continue;
    const std::uint64_t n = begin - at;
    if (n > 0 && CopyRange(archive, base + at, n, out) != static_cast<std::int64_t>(n))
      return false;
    if (::lseek(out.fd(), static_cast<off_t>(end - begin), SEEK_CUR) < 0) return false;
    at = end;
    skipped = true;
  }
  if (at < length)
    return CopyRange(archive, base + at, length - at, out) ==
           static_cast<std::int64_t>(length - at);
  // A room at the end still counts in the length.
  const off_t position = ::lseek(out.fd(), 0, SEEK_CUR);
  return !skipped || (position >= 0 && (static_cast<std::uint64_t>(position) <= out.Size() ||
                                        ::ftruncate(out.fd(), position) == 0));
}

struct Planned {
  int row;
  std::string name;
  std::uint64_t oldStart, oldSize, pos, size;
  bool inPlace;
  std::uint64_t fileSize;  // the whole file's; `size` bytes from `offset` are this entry's
  std::uint64_t offset;
};
}  // namespace

std::string MovedReport(const std::vector<MovedEntry>& moved) {
  std::string text;
  for (const MovedEntry& m : moved)
    text += HexText(m.oldStart) + "|" + HexText(m.newStart) + "|" + HexText(m.oldSize) + "|" +
            HexText(m.newSize) + "|" + m.name + "\n";
  return text;
}

RebuildResult RebuildInPlace(const Archive& session, const EntryList& shownRows,
                             OperationReport& report, const KeepPositionsRequest* request) {
  RebuildResult result;
  // A replace names every part of a file itself.
  EntryList wholeFiles, unedited;
  const EntryList& chosen = request ? shownRows : WholeFilesChecked(shownRows, wholeFiles);
  report.Pane(2, "Rebuilding " + session.bareName);

  // As for the ordinary rebuild, everything is checked before an output is started.
  const auto opened = RebuildInputsFor(report, session, chosen);
  if (!opened) return result;
  // A replace writes the files it was given, as they are.
  const EntryList& rows = request ? chosen : UneditedStoredFormsKept(session, chosen, unedited);
  const File& archive = *opened->file;
  const std::uint64_t base = opened->offset;
  const Layout* layout = session.layout;
  const RecordWriter& writer = layout->writer;
  const auto refusalText = [layout](const char* why) {
    return std::string("Positions cannot be kept in ") + layout->name + " archives: " + why;
  };
  // A replace may still write an entry over its own room where the layout allows it, though no
  // entry may move (see below).
  if (const char* refused = request ? writer.ownRoomRefusal : writer.keepPositionsRefusal) {
    report.Message(refusalText(refused) + (request ? "; its entries cannot be replaced in place."
                                                   : ". Rebuild without keeping positions."));
    return result;
  }
  const std::string refusal =
      writer.keepPositionsRefusal ? refusalText(writer.keepPositionsRefusal) : std::string();

  const std::uint64_t length = opened->length;
  std::optional<TailRange> tail;
  if (BinaryReader original; original.Open(session.ArchiveSource())) tail = writer.tail(original);
  // Appended data goes after the data that lies in the file and before a trailing table. A
  // record that names bytes past the file's end names no data: it moves nothing further out.
  const std::uint64_t dataEnd = tail ? tail->offset : length;
  std::uint64_t appendBase = dataEnd;
  for (const Entry& row : rows) {
    const std::uint64_t start = row.start;
    const std::uint64_t size = row.size;
    if (size > 0 && start < length)
      appendBase = std::max(appendBase, start + std::min(size, length - start));
  }
  const Rooms rooms(rows, dataEnd, !layout->KeepsTableApart(), session.tableReads.get());

  const Folder archiveFolder = Folder::Open(session.folder);
  // A replace names each row's file itself; only a rebuild looks into the extraction folder.
  const Folder folder =
      request ? Folder() : archiveFolder.Child(session.ExtractionFolderName(), false);
  EntryFolders folders(folder, false);
  const auto given = [&](int r) -> const File* {
    if (!request) return nullptr;
    const auto it = request->files.find(r);
    return it == request->files.end() ? nullptr : it->second;
  };
  const auto sizeOf = [&](int r) -> std::optional<std::uint64_t> {
    if (!request) return SizeOfExtractedFile(report, session, folder, folders, rows[r]);
    if (const File* file = given(r)) return file->Size();
    report.Message(Printable(EntryNameText(rows[r])) + " was named no file to replace it.");
    return std::nullopt;
  };
  std::vector<Planned> plan;
  std::uint64_t running = RoundUp(appendBase);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (!rows.Checked(static_cast<std::size_t>(r))) continue;
    const Entry row = rows[static_cast<std::size_t>(r)];
    const auto fileSize = sizeOf(r);
    if (!fileSize) return result;
    const auto part = PartOfFile(report, session, row, *fileSize);
    if (!part) return result;
    Planned p{r,          row.name, row.start, row.size,    row.pos,
              part->size, false,    *fileSize, part->offset};
    p.inPlace = p.size <= rooms.Of(p.oldStart, p.oldSize) || (p.size == 0 && p.oldSize == 0);
    if (!refusal.empty() && !p.inPlace) {
      report.Message(refusal + "; " + Printable(p.name) + " does not fit its room.");
      return result;
    }
    const std::uint64_t start = p.inPlace ? p.oldStart : running;
    if (!WithinLimits(report, session, p.name, start, p.size)) return result;
    if (!p.inPlace) running += RoundUp(p.size);
    result.written.push_back({p.oldStart, start, p.oldSize, p.size, p.name});
    plan.push_back(std::move(p));
  }
  std::vector<std::uint64_t> newSizes;
  newSizes.reserve(rows.Count());
  for (const Entry& row : rows) newSizes.push_back(row.size);
  for (const Planned& p : plan) newSizes[static_cast<std::size_t>(p.row)] = p.size;
  if (!RebuildAllowed(report, session, rows, newSizes, true)) return result;
  if (request && request->dryRun) {
    result.completed = true;
    return result;
  }
  const bool appends = std::any_of(plan.begin(), plan.end(), [](auto& p) { return !p.inPlace; });

  RebuildOutputs outputs;
  if (const auto id = archive.Id()) outputs.inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) outputs.inputs.push_back(*id);
  // The files a replace reads are inputs as well: no output takes their place.
  if (request)
    for (const auto& named : request->files)
      if (const auto id = named.second->Id()) outputs.inputs.push_back(*id);
  const std::string movedName = session.MovedListName();
  // An inner archive is rebuilt into a temporary file alone: it takes no name of its own.
  const bool intoTemporary = request && request->into;
  OutputFile movedFile;
  std::vector<std::pair<OutputFile*, std::string>> created = {
      {&outputs.rebuilt, session.RebuiltName()}};
  if (!intoTemporary) {
    created.push_back({&outputs.reindex, session.ReindexLogName()});
    created.push_back({&movedFile, movedName});
  }
  std::vector<OutputFile> innerMoved(request ? request->movedLists.size() : 0);
  for (std::size_t k = 0; k < innerMoved.size(); ++k)
    created.push_back({&innerMoved[k], request->movedLists[k].first});
  for (const auto& [out, name] : created) {
    *out = OutputFile::Create(archiveFolder, name, outputs.inputs);
    if (!out->IsOpen()) {
      report.Message("Error Opening " + name + ": " + FailureReason(out->Error()));
      return result;
    }
  }
  // From here on the rebuild ends with a whole new set of outputs or with none.
  OutputSet set(outputs.inputs);
  if (!intoTemporary) AddRebuildOutputs(set, session, archiveFolder, outputs, &movedFile);
  for (std::size_t k = 0; k < innerMoved.size(); ++k) {
    const auto& [name, text] = request->movedLists[k];
    if (!innerMoved[k].file().Append(text)) {
      report.Message("Error writing " + name + ": " + FailureReason(errno));
      return result;
    }
    set.Add(archiveFolder, name, &innerMoved[k]);
  }
  File& rebuilt = outputs.rebuilt.file();
  const auto writeFailed = [&] {
    report.Message("Error writing " + session.RebuiltName() + ": " + FailureReason(errno));
    return result;
  };

  // The archive as it is, by the kernel; a trailing table waits until the data is complete.
  std::uint64_t newDataEnd = dataEnd;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> filled;
  for (const Planned& p : plan)
    if (p.inPlace) filled.emplace_back(p.oldStart, p.oldStart + rooms.Of(p.oldStart, p.oldSize));
  const std::uint64_t copied = !appends || !tail ? length : std::min(appendBase, length);
  if (!CopyAround(archive, base, copied, std::move(filled), rebuilt)) return writeFailed();
  if (appends) {
    const std::uint64_t at = RoundUp(appendBase);
    if (!AppendZeros(rebuilt, at - rebuilt.Size())) return writeFailed();
  }

  AppendedEntries written;
  std::vector<MovedEntry> moved;
  std::string reindexText;
  std::uint64_t bytesTotal = 0;
  for (const Planned& p : plan) bytesTotal += p.size;
  ProgressScope progress(report, "Rebuilt", plan.size(), bytesTotal);
  for (const Entry& row : rows)
    if (!row.checked) progress.Skipped();
  for (const Planned& p : plan) {
    std::optional<File> extracted;
    const File* in = given(p.row);
    if (!in) {
      extracted = OpenExtractedFile(report, session, folder, folders,
                                    rows[static_cast<std::size_t>(p.row)]);
      if (!extracted) return result;
      in = &*extracted;
    }
    if (in->Size() != p.fileSize) {
      report.Message(Printable(p.name) + " changed while " + session.RebuiltName() +
                     " was being written; rebuild again.");
      return result;
    }
    std::uint64_t start = p.oldStart;
    if (p.inPlace) {
      if (!WriteInPlace(*in, p.offset, p.size, rebuilt, p.oldStart,
                        rooms.Of(p.oldStart, p.oldSize)))
        return writeFailed();
    } else {
      start = rebuilt.Size();
      if (CopyRange(*in, p.offset, p.size, rebuilt) != static_cast<std::int64_t>(p.size) ||
          !AppendZeros(rebuilt, RoundUp(p.size) - p.size))
        return writeFailed();
      if (start != p.oldStart) moved.push_back({p.oldStart, start, p.oldSize, p.size, p.name});
    }
    AppendLogLine(reindexText, start, p.size, p.pos, p.name);
    written.push_back({start, p.size, p.pos, p.oldStart});
    progress.RowDone(p.row, p.inPlace ? EntryStatus::kFileWritten : EntryStatus::kFileMoved,
                     "Adding " + Printable(p.name), p.size);
  }
  progress.End(true);
  if (appends) newDataEnd = rebuilt.Size();
  report.Pane(0, "idle");
  report.Pane(2, "Kavix Rebuilt");
  if (appends && tail && CopyRange(archive, base + tail->offset, tail->length, rebuilt) < 0)
    return writeFailed();
  result.dataEnd = newDataEnd;

  if (!intoTemporary && !outputs.reindex.file().Append(reindexText)) {
    report.Message("Error writing " + session.ReindexLogName() + ": " + FailureReason(errno));
    return result;
  }
  if (!intoTemporary && !movedFile.file().Append(MovedReport(moved))) {
    report.Message("Error writing " + movedName + ": " + FailureReason(errno));
    return result;
  }
  if (!RewriteArchiveTable(report, session, written, newDataEnd, outputs)) return result;
  if (intoTemporary) *request->into = std::move(outputs.rebuilt);
  if (!CommitRebuildOutputs(report, set)) return result;
  result.completed = true;
  result.moved = std::move(moved);
  if (!folders.FoundByRawName().empty()) report.Notice(RawNamePathNotice(folders.FoundByRawName()));
  report.Pane(2, session.bareName + " Rebuilt");
  return result;
}

}  // namespace kavix
