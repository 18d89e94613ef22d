// Rebuild that keeps positions: "NEW-<archive>" begins as a copy of the whole archive, each
// checked row's file is written over its entry's old room when it fits there, and a file that
// does not fit is appended after the data (before a trailing table, which is carried after it).
// Games address data by sector, so an entry that did not grow keeps its start. Every entry whose
// start changed is listed in "Moved-<archive>.txt".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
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
    for (std::size_t i = 0; i < rows.Count(); ++i) {
      const std::uint64_t start = rows.Start(i);
      const std::uint64_t size = rows.Size(i);
      if (size > 0) extents_.push_back({start, start + size});
      if (recordsInArchive && rows.Pos(i) < dataEnd) positions_.push_back(rows.Pos(i));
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
bool WriteInPlace(OperationReport& report, const File& in, std::uint64_t offset, std::uint64_t size,
                  File& out, std::uint64_t at, std::uint64_t room) {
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
  const bool copied =
      CopyRowBytes(report, in, offset, size, out) == static_cast<std::int64_t>(size);
  return ::lseek(out.fd(), end, SEEK_SET) >= 0 && copied;
}

// Appends the archive's first `length` bytes (from `base` in its file) to `out`, all but the
// `rooms` that entries written in place fill whole anyway: those stay holes until they are
// written, so their old bytes are not copied only to be written over.
bool CopyAround(OperationReport& report, const File& archive, std::uint64_t base,
                std::uint64_t length, std::vector<std::pair<std::uint64_t, std::uint64_t>> rooms,
                File& out) {
  // The archive may be gigabytes: a cancel stops the copy every few MB.
  const auto carryOn = [&report](std::uint64_t) { return !report.CancelNow(); };
  std::sort(rooms.begin(), rooms.end());
  std::uint64_t at = 0;
  bool skipped = false;
  for (auto [begin, end] : rooms) {
    begin = std::max(begin, at);
    end = std::min(end, length);
    if (begin >= end) continue;
    const std::uint64_t n = begin - at;
    if (n > 0 && CopyRange(archive, base + at, n, out, carryOn) != static_cast<std::int64_t>(n))
      return false;
    if (::lseek(out.fd(), static_cast<off_t>(end - begin), SEEK_CUR) < 0) return false;
    at = end;
    skipped = true;
  }
  if (at < length)
    return CopyRange(archive, base + at, length - at, out, carryOn) ==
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

std::string RefusalText(const Layout& layout, const char* why) {
  return std::string("Positions cannot be kept in ") + layout.name + " archives: " + why;
}

// Where the new bytes come from, and all that follows from it, decided once. A rebuild takes
// each checked row's file from the extraction folder (a file in several extents whole, an
// unedited compressed file as it is stored) and gives its outputs their names. A replace takes
// the files it was given, as they are, for the rows it checked, and may leave the rebuilt
// archive in a temporary output for the archive that holds it (see KeepPositionsRequest).
class NewBytes {
 public:
  NewBytes(const Archive& session, const Folder& archiveFolder, const KeepPositionsRequest* request)
      : session_(session),
        request_(request),
        folder_(request ? Folder() : archiveFolder.Child(session.ExtractionFolderName(), false)),
        folders_(folder_, false) {}
  NewBytes(const NewBytes&) = delete;
  NewBytes& operator=(const NewBytes&) = delete;

  // The rows whose files are taken: a replace names every part of a file itself.
  const EntryList& Chosen(const EntryList& shown) {
    return request_ ? shown : WholeFilesChecked(shown, whole_);
  }
  // The rows as written: a replace writes the files it was given, as they are.
  const EntryList& Written(const EntryList& chosen) {
    return request_ ? chosen : UneditedStoredFormsKept(session_, chosen, unedited_);
  }
  // Why nothing can be written in this layout at all; nothing when something can. A replace may
  // still write an entry over its own room where the layout allows it, though no entry may move.
  std::optional<std::string> Refusal(const Layout& layout) const {
    const char* why = request_ ? layout.writer.ownRoomRefusal : layout.writer.keepPositionsRefusal;
    if (!why) return std::nullopt;
    return RefusalText(layout, why) + (request_ ? "; its entries cannot be replaced in place."
                                                : ". Rebuild without keeping positions.");
  }
  // The size of row r's file; nothing, after its message, when it has none.
  std::optional<std::uint64_t> SizeOf(OperationReport& report, const EntryList& rows, int r) {
    if (!request_) return SizeOfExtractedFile(report, session_, folder_, folders_, rows[Index(r)]);
    if (const File* file = Given(r)) return file->Size();
    report.Message(Printable(EntryNameText(rows[Index(r)])) + " was named no file to replace it.");
    return std::nullopt;
  }
  // Row r's file, opened into `extracted` when it lies in the extraction folder; nothing, after
  // its message, when it cannot be opened.
  const File* Open(OperationReport& report, const EntryList& rows, int r,
                   std::optional<File>& extracted) {
    if (request_) return Given(r);
    extracted = OpenExtractedFile(report, session_, folder_, folders_, rows[Index(r)]);
    return extracted ? &*extracted : nullptr;
  }
  // The files read, which no output may take the place of.
  void AddInputs(std::vector<FileId>& inputs) const {
    if (request_)
      for (const auto& named : request_->files)
        if (const auto id = named.second->Id()) inputs.push_back(*id);
  }
  // Whether the outputs take their names, with the reindex log and the list of moved entries;
  // otherwise the rebuilt archive alone is left unnamed, for the caller.
  bool Named() const { return !request_ || !request_->into; }
  void HandOver(OutputFile& rebuilt) const {
    if (!Named()) *request_->into = std::move(rebuilt);
  }
  bool DryRun() const { return request_ && request_->dryRun; }
  const std::vector<std::pair<std::string, std::string>>& MovedLists() const {
    static const std::vector<std::pair<std::string, std::string>> none;
    return request_ ? request_->movedLists : none;
  }
  const std::string& FoundByRawName() const { return folders_.FoundByRawName(); }

 private:
  static std::size_t Index(int r) { return static_cast<std::size_t>(r); }
  const File* Given(int r) const {
    const auto it = request_->files.find(r);
    return it == request_->files.end() ? nullptr : it->second;
  }
  const Archive& session_;
  const KeepPositionsRequest* request_;
  const Folder folder_;  // the extraction folder; none for a replace
  EntryFolders folders_;
  EntryList whole_, unedited_;
};

// Where the archive's data ends and appended entries begin, and the rooms entries may take.
struct Placement {
  std::uint64_t length;  // the archive's
  std::optional<TailRange> tail;
  std::uint64_t dataEnd;
  std::uint64_t appendBase;
  Rooms rooms;
};

Placement PlacementOf(const Archive& session, const ArchiveBytes& archive, const EntryList& rows) {
  const std::uint64_t length = archive.length;
  std::optional<TailRange> tail;
  if (BinaryReader original; original.Open(session.ArchiveSource()))
    tail = session.layout->writer.tail(original);
  // Appended data goes after the data that lies in the file and before a trailing table. A
  // record that names bytes past the file's end names no data: it moves nothing further out.
  const std::uint64_t dataEnd = tail ? tail->offset : length;
  std::uint64_t appendBase = dataEnd;
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    const std::uint64_t start = rows.Start(i);
    const std::uint64_t size = rows.Size(i);
    if (size > 0 && start < length)
      appendBase = std::max(appendBase, start + std::min(size, length - start));
  }
  return {length, tail, dataEnd, appendBase,
          Rooms(rows, dataEnd, !session.layout->KeepsTableApart(), session.tableReads.get())};
}

// Where each checked row's file goes, in the order of the rows: over its room when it fits
// there, appended after the data otherwise; `written` lists them. Nothing, after its message,
// when a file is missing or does not fit its parts, must move where the layout moves nothing, or
// lies past what the table can address.
std::optional<std::vector<Planned>> PlanRows(OperationReport& report, const Archive& session,
                                             const EntryList& rows, NewBytes& bytes,
                                             const Placement& at,
                                             std::vector<MovedEntry>& written) {
  const char* unmovable = session.layout->writer.keepPositionsRefusal;
  std::vector<Planned> plan;
  std::uint64_t running = RoundUp(at.appendBase);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (!rows.Checked(static_cast<std::size_t>(r))) continue;
    const Entry row = rows[static_cast<std::size_t>(r)];
    const auto fileSize = bytes.SizeOf(report, rows, r);
    if (!fileSize) return std::nullopt;
    const auto part = PartOfFile(report, session, row, *fileSize);
    if (!part) return std::nullopt;
    Planned p{r,          row.name, row.start, row.size,    row.pos,
              part->size, false,    *fileSize, part->offset};
    p.inPlace = p.size <= at.rooms.Of(p.oldStart, p.oldSize) || (p.size == 0 && p.oldSize == 0);
    if (unmovable && !p.inPlace) {
      report.Message(RefusalText(*session.layout, unmovable) + "; " + Printable(p.name) +
                     " does not fit its room.");
      return std::nullopt;
    }
    const std::uint64_t start = p.inPlace ? p.oldStart : running;
    if (!WithinLimits(report, session, p.name, start, p.size)) return std::nullopt;
    if (!p.inPlace) running += RoundUp(p.size);
    written.push_back({p.oldStart, start, p.oldSize, p.size, p.name});
    plan.push_back(std::move(p));
  }
  return plan;
}

// What the layout says of the rows' new sizes (see RebuildAllowed).
bool SizesAllowed(OperationReport& report, const Archive& session, const EntryList& rows,
                  const std::vector<Planned>& plan) {
  std::vector<std::uint64_t> newSizes;
  newSizes.reserve(rows.Count());
  for (std::size_t i = 0; i < rows.Count(); ++i) newSizes.push_back(rows.Size(i));
  for (const Planned& p : plan) newSizes[static_cast<std::size_t>(p.row)] = p.size;
  return RebuildAllowed(report, session, rows, newSizes, true);
}

// The files a rebuild keeping positions writes, created before anything is written: from then
// on it ends with a whole new set of outputs or with none.
struct InPlaceOutputs {
  explicit InPlaceOutputs(std::vector<FileId> inputs) : set(inputs) {
    files.inputs = std::move(inputs);
  }
  RebuildOutputs files;
  OutputFile moved;                    // "Moved-<archive>.txt"
  std::vector<OutputFile> innerMoved;  // the request's further lists of moved entries
  OutputSet set;                       // last, so that it goes first
};

// Creates every output; false after its message. The further lists of moved entries are written
// at once.
bool CreateOutputs(OperationReport& report, const Archive& session, const Folder& archiveFolder,
                   const NewBytes& bytes, InPlaceOutputs& outputs) {
  std::vector<std::pair<OutputFile*, std::string>> created = {
      {&outputs.files.rebuilt, session.RebuiltName()}};
  if (bytes.Named()) {
    created.push_back({&outputs.files.reindex, session.ReindexLogName()});
    created.push_back({&outputs.moved, session.MovedListName()});
  }
  const auto& lists = bytes.MovedLists();
  outputs.innerMoved.resize(lists.size());
  for (std::size_t k = 0; k < lists.size(); ++k)
    created.push_back({&outputs.innerMoved[k], lists[k].first});
  for (const auto& [out, name] : created) {
    *out = OutputFile::Create(archiveFolder, name, outputs.files.inputs);
    if (!out->IsOpen()) {
      report.Message("Error Opening " + name + ": " + FailureReason(out->Error()));
      return false;
    }
  }
  if (bytes.Named())
    AddRebuildOutputs(outputs.set, session, archiveFolder, outputs.files, &outputs.moved);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const auto& [name, text] = lists[k];
    if (!outputs.innerMoved[k].file().Append(text)) {
      report.Message("Error writing " + name + ": " + FailureReason(errno));
      return false;
    }
    outputs.set.Add(archiveFolder, name, &outputs.innerMoved[k]);
  }
  return true;
}

bool WriteFailed(OperationReport& report, const Archive& session) {
  report.Message("Error writing " + session.RebuiltName() + ": " + FailureReason(errno));
  return false;
}

// The archive as it is, by the kernel, but for the rooms entries fill whole; with entries to
// append, up to where they go (a trailing table waits until the data is complete), then zeros
// up to the first of them.
bool CopyArchive(OperationReport& report, const ArchiveBytes& archive, const Placement& at,
                 const std::vector<Planned>& plan, bool appends, File& rebuilt) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> filled;
  for (const Planned& p : plan)
    if (p.inPlace) filled.emplace_back(p.oldStart, p.oldStart + at.rooms.Of(p.oldStart, p.oldSize));
  const std::uint64_t copied =
      !appends || !at.tail ? at.length : std::min(at.appendBase, at.length);
  if (!CopyAround(report, *archive.file, archive.offset, copied, std::move(filled), rebuilt))
    return false;
  return !appends || AppendZeros(rebuilt, RoundUp(at.appendBase) - rebuilt.Size());
}

// What writing the rows made: where each one's record points now, the entries that moved, and
// the reindex log's text.
struct WrittenRows {
  AppendedEntries records;
  std::vector<MovedEntry> moved;
  std::string reindexText;
};

// Writes every planned row's bytes, over its room or appended, with the progress shown; false
// after its message.
bool WriteRows(OperationReport& report, const Archive& session, const EntryList& rows,
               NewBytes& bytes, const Placement& at, const std::vector<Planned>& plan,
               File& rebuilt, WrittenRows& out) {
  std::uint64_t bytesTotal = 0;
  for (const Planned& p : plan) bytesTotal += p.size;
  ProgressScope progress(report, "Rebuilt", plan.size(), bytesTotal);
  for (std::size_t i = 0; i < rows.Count(); ++i)
    if (!rows.Checked(i)) progress.Skipped();
  for (const Planned& p : plan) {
    if (report.CancelNow()) return false;
    std::optional<File> extracted;
    const File* in = bytes.Open(report, rows, p.row, extracted);
    if (!in) return false;
    if (in->Size() != p.fileSize) {
      report.Message(Printable(p.name) + " changed while " + session.RebuiltName() +
                     " was being written; rebuild again.");
      return false;
    }
    std::uint64_t start = p.oldStart;
    if (p.inPlace) {
      if (!WriteInPlace(report, *in, p.offset, p.size, rebuilt, p.oldStart,
                        at.rooms.Of(p.oldStart, p.oldSize)))
        return !report.CancelSeen() && WriteFailed(report, session);
    } else {
      start = rebuilt.Size();
      if (CopyRowBytes(report, *in, p.offset, p.size, rebuilt) !=
              static_cast<std::int64_t>(p.size) ||
          !AppendZeros(rebuilt, RoundUp(p.size) - p.size))
        return !report.CancelSeen() && WriteFailed(report, session);
      if (start != p.oldStart) out.moved.push_back({p.oldStart, start, p.oldSize, p.size, p.name});
    }
    AppendLogLine(out.reindexText, start, p.size, p.pos, p.name);
    out.records.push_back({start, p.size, p.pos, p.oldStart});
    progress.RowDone(p.row, p.inPlace ? EntryStatus::kFileWritten : EntryStatus::kFileMoved,
                     "Adding " + Printable(p.name), p.size);
  }
  progress.End(true);
  return true;
}

// The reindex log and the list of moved entries, beside an archive whose outputs take their
// names; false after its message.
bool WriteLogs(OperationReport& report, const Archive& session, InPlaceOutputs& outputs,
               const WrittenRows& written) {
  if (!outputs.files.reindex.file().Append(written.reindexText)) {
    report.Message("Error writing " + session.ReindexLogName() + ": " + FailureReason(errno));
    return false;
  }
  if (!outputs.moved.file().Append(MovedReport(written.moved))) {
    report.Message("Error writing " + session.MovedListName() + ": " + FailureReason(errno));
    return false;
  }
  return true;
}
// The files the rebuild reads, which no output may take the place of: the archive, its table
// file and the files given.
std::vector<FileId> InputsOf(const Archive& session, const ArchiveBytes& archive,
                             const NewBytes& bytes) {
  std::vector<FileId> inputs;
  if (const auto id = archive.file->Id()) inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) inputs.push_back(*id);
  bytes.AddInputs(inputs);
  return inputs;
}

// Writes the planned rebuild: the archive copied, the rows' files over it or after it, the
// trailing table, the logs and the records; then every output takes its name (or the rebuilt
// archive is handed over unnamed). False after its message.
bool WriteOutputs(OperationReport& report, const Archive& session, const Folder& archiveFolder,
                  const ArchiveBytes& archive, const EntryList& rows, NewBytes& bytes,
                  const Placement& at, const std::vector<Planned>& plan, RebuildResult& result) {
  InPlaceOutputs outputs(InputsOf(session, archive, bytes));
  if (!CreateOutputs(report, session, archiveFolder, bytes, outputs)) return false;
  File& rebuilt = outputs.files.rebuilt.file();
  const bool appends = std::any_of(plan.begin(), plan.end(), [](auto& p) { return !p.inPlace; });
  if (!CopyArchive(report, archive, at, plan, appends, rebuilt))
    return !report.CancelSeen() && WriteFailed(report, session);
  WrittenRows written;
  if (!WriteRows(report, session, rows, bytes, at, plan, rebuilt, written)) return false;
  const std::uint64_t newDataEnd = appends ? rebuilt.Size() : at.dataEnd;
  report.Pane(0, "idle");
  report.Pane(2, "Kavix Rebuilt");
  if (appends && at.tail &&
      CopyRange(*archive.file, archive.offset + at.tail->offset, at.tail->length, rebuilt) < 0)
    return WriteFailed(report, session);
  result.dataEnd = newDataEnd;
  if (bytes.Named() && !WriteLogs(report, session, outputs, written)) return false;
  if (!RewriteArchiveTable(report, session, written.records, newDataEnd, outputs.files))
    return false;
  // The last moment a cancel keeps the outputs from taking their names.
  if (report.CancelNow()) return false;
  bytes.HandOver(outputs.files.rebuilt);
  if (!CommitRebuildOutputs(report, outputs.set)) return false;
  result.moved = std::move(written.moved);
  if (!bytes.FoundByRawName().empty()) report.Notice(RawNamePathNotice(bytes.FoundByRawName()));
  report.Pane(2, session.bareName + " Rebuilt");
  return true;
}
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
  const Folder archiveFolder = Folder::Open(session.folder);
  NewBytes bytes(session, archiveFolder, request);
  const EntryList& chosen = bytes.Chosen(shownRows);
  report.Pane(2, "Rebuilding " + session.bareName);
  // As for the ordinary rebuild, everything is checked before an output is started.
  const auto archive = RebuildInputsFor(report, session, chosen);
  if (!archive) return result;
  const EntryList& rows = bytes.Written(chosen);
  if (const auto refused = bytes.Refusal(*session.layout)) {
    report.Message(*refused);
    return result;
  }
  const Placement at = PlacementOf(session, *archive, rows);
  const auto plan = PlanRows(report, session, rows, bytes, at, result.written);
  if (!plan || !SizesAllowed(report, session, rows, *plan)) return result;
  result.completed = bytes.DryRun() || WriteOutputs(report, session, archiveFolder, *archive, rows,
                                                    bytes, at, *plan, result);
  if (!result.completed && report.CancelSeen()) {
    result.cancelled = true;
    // A replace says it for itself.
    if (!request) report.Notice(RebuildCancelledText(session, "Rebuild"));
  }
  return result;
}

}  // namespace kavix
