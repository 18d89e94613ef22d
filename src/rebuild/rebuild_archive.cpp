// Rebuild: "NEW-<archive>" made of the archive's head (its bytes up to the first entry data, or
// where its layout says the head ends), then each checked row's file from "@<archive>" padded to a
// 2048-byte sector (where the layout pads) in the order shown,
// each unchecked row's own bytes carried over from the archive in their place, then the layout's
// tail; every appended entry is logged in "Reindex-<archive>.txt" for the table rewrite.
#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <unordered_set>

#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/zisofs.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"
#include "rebuild/rebuild_archive.h"

namespace kavix {

namespace {
std::uint64_t RoundUp(std::uint64_t n) {
  return n + SectorPadding(n);
}

// "4 GiB" for a table of 32-bit words.
std::string LimitText(std::uint64_t limit) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (limit != UINT64_MAX && (limit + 1) % kGiB == 0)
    return std::to_string((limit + 1) / kGiB) + " GiB";
  return std::to_string(limit) + " bytes";
}

// The unchecked rows whose data lies past the head: a plain rebuild carries their bytes over from
// the archive, so that their records point at their own data again. Data that rows share (a
// relinked entry, one inside another, overlapping ones) is carried once, as one stretch, each row
// keeping its place in it: a table of rows that all overlap cannot multiply the archive.
class CarriedData {
 public:
  CarriedData(const EntryList& rows, std::uint64_t headEnd, std::uint64_t length)
      : length_(length) {
    for (std::size_t r = 0; r < rows.Count(); ++r) {
      const std::uint64_t start = rows.Start(r), size = rows.Size(r);
      if (!rows.Checked(r) && !rows.NoFile(r) && Moves(start, size, headEnd)) {
        const std::uint64_t held = Held(start, size);
        if (held > 0) stretches_.push_back({start, start + held});
      }
    }
    std::sort(stretches_.begin(), stretches_.end());
    std::size_t kept = 0;
    for (const Stretch& s : stretches_) {
      if (kept > 0 && s.begin < stretches_[kept - 1].end)
        stretches_[kept - 1].end = std::max(stretches_[kept - 1].end, s.end);
      else
        stretches_[kept++] = s;
    }
    stretches_.resize(kept);
  }

  // An unchecked row moves unless its data lies wholly in the copied head, which keeps it.
  static bool Moves(const Entry& row, std::uint64_t headEnd) {
    return !row.checked && !row.noFile && Moves(row.start, row.size, headEnd);
  }
  static bool Moves(std::uint64_t start, std::uint64_t size, std::uint64_t headEnd) {
    return start > headEnd || size > headEnd - start;
  }
  // The bytes the archive holds of the row: a size that reaches past its end keeps only those.
  std::uint64_t Held(const Entry& row) const { return Held(row.start, row.size); }
  std::uint64_t Held(std::uint64_t start, std::uint64_t size) const {
    return start >= length_ ? 0 : std::min(size, length_ - start);
  }

  // Measuring and writing place the rows alike: the places measured are forgotten in between.
  void ForgetPlaces() {
    for (Stretch& s : stretches_) s.carriedAt = kNotCarried;
  }

  // Where the row's data lands when the next bytes appended go to `running`, and how many bytes
  // must be appended there for it (none when its stretch was carried before, or it holds none).
  struct Placement {
    std::uint64_t start;
    std::uint64_t copyFrom = 0;
    std::uint64_t copyLength = 0;
  };
  Placement Place(const Entry& row, std::uint64_t running) {
    if (Held(row) == 0) return {running};
    const auto it =
        std::upper_bound(stretches_.begin(), stretches_.end(), row.start,
                         [](std::uint64_t at, const Stretch& s) { return at < s.begin; });
    Stretch& s = *std::prev(it);
    if (s.carriedAt != kNotCarried) return {s.carriedAt + (row.start - s.begin)};
    s.carriedAt = running;
    return {running + (row.start - s.begin), s.begin, s.end - s.begin};
  }

 private:
  static constexpr std::uint64_t kNotCarried = UINT64_MAX;
  struct Stretch {
    std::uint64_t begin, end;
    std::uint64_t carriedAt = kNotCarried;
    bool operator<(const Stretch& other) const { return begin < other.begin; }
  };
  std::uint64_t length_;
  std::vector<Stretch> stretches_;
};
}  // namespace

std::uint64_t RebuildHeadEnd(const EntryList& rows, std::uint64_t length, const ByteRanges* tables,
                             std::uint64_t tailOffset) {
  // The data that lies in the file, as sorted stretches that do not touch.
  const auto holdsData = [&](std::size_t i) { return rows.Size(i) > 0 && rows.Start(i) < length; };
  std::size_t holding = 0;
  for (std::size_t i = 0; i < rows.Count(); ++i) holding += holdsData(i) ? 1 : 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> data;
  data.reserve(holding);
  for (std::size_t i = 0; i < rows.Count(); ++i)
    if (holdsData(i))
      data.emplace_back(rows.Start(i),
                        rows.Start(i) + std::min(rows.Size(i), length - rows.Start(i)));
  std::sort(data.begin(), data.end());
  std::size_t kept = 0;
  for (const auto& d : data) {
    if (kept > 0 && d.first <= data[kept - 1].second)
      data[kept - 1].second = std::max(data[kept - 1].second, d.second);
    else
      data[kept++] = d;
  }
  data.resize(kept);
  const std::uint64_t lowest = data.empty() ? UINT64_MAX : data.front().first;
  // A table that lies wholly inside an entry's data travels with that entry; a table that
  // follows all the data (carried over after it, or written anew as a ZIP's directory is) is no
  // part of the head.
  const std::uint64_t dataEnd = data.empty() ? UINT64_MAX : data.back().second;
  std::uint64_t tableEnd = 0;
  for (const ByteRanges::Range& table :
       tables ? tables->Ranges() : std::span<const ByteRanges::Range>{}) {
    if (table.begin >= tailOffset || table.begin >= dataEnd) break;
    const auto holder =
        std::upper_bound(data.begin(), data.end(), table.begin,
                         [](std::uint64_t at, const auto& d) { return at < d.first; });
    if (holder != data.begin() && table.end <= std::prev(holder)->second) continue;
    tableEnd = std::max(tableEnd, table.end);
  }
  if (tableEnd <= lowest) return data.empty() ? RoundUp(tableEnd) : lowest;
  // A table that reaches past the first data is kept whole; the head then ends on a sector
  // boundary, so that layouts that count sectors can address the data that follows.
  return RoundUp(tableEnd);
}

void AddRebuildOutputs(OutputSet& set, const Archive& session, const Folder& archiveFolder,
                       RebuildOutputs& outputs, OutputFile* moved) {
  if (session.layout && session.layout->KeepsTableApart())
    set.Add(Folder::Open(session.tableFolder), "NEW-" + session.tableFileName, &outputs.tableCopy);
  set.Add(archiveFolder, session.RebuiltName(), &outputs.rebuilt);
  set.Add(archiveFolder, session.ReindexLogName(), &outputs.reindex);
  // A plain rebuild leaves no list of moved entries behind: an earlier one no longer matches.
  set.Add(archiveFolder, session.MovedListName(), moved);
}

std::string RebuildCancelledText(const Archive& session, const char* operation) {
  return std::string(operation) + " cancelled: " + session.bareName + " is unchanged and no " +
         session.RebuiltName() + " is left.";
}

bool CommitRebuildOutputs(OperationReport& report, OutputSet& set) {
  if (set.Commit()) return true;
  report.Message("Error writing " + set.FailedName() + ": " + FailureReason(set.Error()));
  return false;
}

std::optional<File> OpenExtractedFile(OperationReport& report, const Archive& session,
                                      const Folder& folder, EntryFolders& folders,
                                      const Entry& row) {
  File in;
  if (!FindExtractedFile(report, session, folder, folders, row, &in)) return std::nullopt;
  return in;
}

std::optional<std::uint64_t> SizeOfExtractedFile(OperationReport& report, const Archive& session,
                                                 const Folder& folder, EntryFolders& folders,
                                                 const Entry& row) {
  return FindExtractedFile(report, session, folder, folders, row, nullptr);
}

std::optional<std::uint64_t> FindExtractedFile(OperationReport& report, const Archive& session,
                                               const Folder& folder, EntryFolders& folders,
                                               const Entry& row, File* open) {
  const std::string& name = EntryNameText(row);
  const std::string folderName = session.ExtractionFolderName();
  // What failed is named: the extraction folder, a folder inside it, or the file.
  std::string failed = folderName;
  int error = folder.Error();
  if (folder.IsOpen()) {
    const EntryFolders::Place place = folders.FindInput(EntryPathText(row), RawNamePath(row), name);
    if (place.error != 0) {
      failed += "/" + place.failedPart;
      error = place.error;
    } else if (open) {
      *open = place.folder->OpenInput(place.leaf);
      if (open->IsOpen()) return open->Size();
      failed = name;
      error = open->Error();
    } else {
      // Measuring needs no open file: one look at the name, links not followed.
      std::uint64_t size = 0;
      error = place.folder->StatInput(place.leaf, size);
      if (error == 0) return size;
      failed = name;
    }
  }
  if (error == ENOENT)
    report.Message("Error Opening " + Printable(name) + " in " + folderName +
                   " folder,make sure file exists.Extract files again if error persists");
  else
    report.Message("Error Opening " + Printable(failed) + ": " + FailureReason(error));
  return std::nullopt;
}

const EntryList& WholeFilesChecked(const EntryList& rows, EntryList& whole) {
  std::unordered_set<const std::vector<FileExtent>*> checkedFiles;
  for (std::size_t i = 0; i < rows.Count(); ++i)
    if (rows.Checked(i) && rows.Extents(i)) checkedFiles.insert(rows.Extents(i).get());
  const auto partly = [&](std::size_t i) {
    return !rows.Checked(i) && rows.Extents(i) && checkedFiles.count(rows.Extents(i).get()) > 0;
  };
  std::vector<std::size_t> parts;
  for (std::size_t i = 0; !checkedFiles.empty() && i < rows.Count(); ++i)
    if (partly(i)) parts.push_back(i);
  if (parts.empty()) return rows;
  whole = rows.Copy();
  for (const std::size_t i : parts) whole.SetChecked(i, true);
  return whole;
}

const EntryList& UneditedStoredFormsKept(const Archive& session, const EntryList& rows,
                                         EntryList& kept) {
  const MemberContents* contents = ContentsOf(session);
  std::vector<std::size_t> zisofs;
  for (std::size_t i = 0; i < rows.Count(); ++i)
    if (rows.Checked(i) && !rows.NoFile(i) && (rows.Zisofs(i) || contents)) zisofs.push_back(i);
  if (zisofs.empty()) return rows;
  BinaryReader archive;
  const Folder folder = Folder::Open(session.folder).Child(session.ExtractionFolderName(), false);
  if (!archive.Open(session.ArchiveSource())) return rows;
  EntryFolders folders(folder, false);
  kept = rows.Copy();
  for (const std::size_t i : zisofs) {
    const Entry row = rows.Get(i);
    if (contents && contents->notHeld(archive, row)) {
      kept.SetChecked(i, false);
      continue;
    }
    if (!folder.IsOpen()) continue;
    const EntryFolders::Place place =
        folders.FindInput(EntryPathText(row), RawNamePath(row), EntryNameText(row));
    if (place.error != 0) continue;  // the rebuild reports a missing file
    const File file = place.folder->OpenInput(place.leaf);
    if (!file.IsOpen()) continue;
    if (contents) {
      ContentsRead read;
      if (HoldsContents(*contents, archive, row, file, read)) kept.SetChecked(i, false);
      continue;
    }
    const std::uint64_t start = row.start;
    const std::uint64_t held =
        start >= archive.Length() ? 0 : std::min(row.size, archive.Length() - start);
    const ZisofsRead stored = [&](std::uint64_t at, unsigned char* out, std::size_t n) {
      return at <= held && n <= held - at && archive.Read(start + at, out, n);
    };
    const ZisofsRead extracted = [&](std::uint64_t at, unsigned char* out, std::size_t n) {
      return file.ReadAt(at, out, n);
    };
    if (!ZisofsFirstDifference(stored, held, extracted, file.Size())) kept.SetChecked(i, false);
  }
  return kept;
}

std::optional<FilePart> PartOfFile(OperationReport& report, const Archive& session,
                                   const Entry& row, std::uint64_t fileSize) {
  if (!row.extents) return FilePart{0, fileSize};
  // A file in several extents goes back split across the same records, each part keeping its
  // length: the directory cannot take a record more or less.
  std::uint64_t whole = 0, offset = 0, size = 0;
  const std::uint64_t pos = row.pos;
  for (const FileExtent& part : *row.extents) {
    if (part.pos == pos) {
      offset = whole;
      size = part.size;
    }
    whole += part.size;
  }
  if (fileSize != whole) {
    report.Message(Printable(EntryNameText(row)) + " is stored in several extents on " +
                   session.bareName + " and cannot change its length.");
    return std::nullopt;
  }
  return FilePart{offset, size};
}

bool WithinLimits(OperationReport& report, const Archive& session, const std::string& name,
                  std::uint64_t start, std::uint64_t size) {
  const Layout& layout = *session.layout;
  const RecordWriter& writer = layout.writer;
  if (size > writer.sizeLimit) {
    report.Message(Printable(name) + " is larger than " + layout.name + " can address");
    return false;
  }
  // The data end is where a carried-over tail begins, so it must be addressable too.
  const std::uint64_t end = start + size + writer.paddingAfter(size);
  if (start > writer.addressLimit || end > writer.addressLimit) {
    report.Message(session.RebuiltName() + " would pass " + LimitText(writer.addressLimit) +
                   ", which its table cannot address");
    return false;
  }
  return true;
}

std::optional<ArchiveBytes> RebuildInputsFor(OperationReport& report, const Archive& session,
                                             const EntryList& rows) {
  ArchiveBytes archive{session.OpenedFile(), session.ArchiveOffset(), 0};
  if (!archive.file->IsOpen()) {
    report.Message("Error Opening " + session.bareName + ": " +
                   FailureReason(archive.file->Error()));
    return std::nullopt;
  }
  const std::uint64_t fileSize = archive.file->Size();
  archive.length = archive.offset >= fileSize ? 0 : fileSize - archive.offset;
  if (session.inside) archive.length = std::min(archive.length, session.inside->length);
  if (rows.CheckedCount() == 0) {
    report.Message("No files checked", MessageIcon::kExclamation);
    return std::nullopt;
  }
  if (!session.layout) {
    report.Message("Rebuild is not supported for " + session.bareName);
    return std::nullopt;
  }
  return archive;
}

bool RebuildAllowed(OperationReport& report, const Archive& session, const EntryList& rows,
                    const std::vector<std::uint64_t>& newSizes, bool keepPositions) {
  if (BinaryReader original; original.Open(session.ArchiveSource()))
    if (const auto why =
            session.layout->writer.checkRebuild(original, rows, newSizes, keepPositions)) {
      report.Message(session.bareName + " cannot be rebuilt: " + *why + "; nothing was written.");
      return false;
    }
  return true;
}

RebuildResult RebuildArchive(const Archive& session, const EntryList& shownRows,
                             OperationReport& report, const std::map<int, const File*>* given) {
  RebuildResult result;
  EntryList wholeFiles, unedited;
  const EntryList& chosen = WholeFilesChecked(shownRows, wholeFiles);
  report.Pane(2, "Rebuilding " + session.bareName);

  // Everything that can be checked is checked before any output is started: a refused rebuild
  // creates and truncates nothing.
  const auto opened = RebuildInputsFor(report, session, chosen);
  if (!opened) return result;
  // Files given to replace entries go in as they are.
  const EntryList& rows = given ? chosen : UneditedStoredFormsKept(session, chosen, unedited);
  const auto givenFile = [given](int r) -> const File* {
    const auto it = given->find(r);
    return it == given->end() ? nullptr : it->second;
  };
  const File& archive = *opened->file;
  const std::uint64_t base = opened->offset;
  const RecordWriter& writer = session.layout->writer;
  // What the layout carries over after the data, and where its head ends, as the archive says.
  std::optional<TailRange> tail;
  std::optional<std::uint64_t> layoutHead;
  BinaryReader original;
  if (original.Open(session.ArchiveSource())) {
    tail = writer.tail(original);
    layoutHead = writer.headEnd(original);
  }
  const std::uint64_t length = opened->length;
  const std::uint64_t headEnd = layoutHead ? std::min(*layoutHead, length)
                                           : RebuildHeadEnd(rows, length, session.tableReads.get(),
                                                            tail ? tail->offset : length);
  const auto zerosAfter = [&](std::uint64_t size) { return writer.paddingAfter(size); };
  const Folder archiveFolder = Folder::Open(session.folder);
  const Folder folder = archiveFolder.Child(session.ExtractionFolderName(), false);
  EntryFolders folders(folder, false);
  std::uint64_t running = headEnd;
  std::uint64_t bytesTotal = 0;
  CarriedData carried(rows, headEnd, length);
  std::vector<std::uint64_t> newSizes;
  newSizes.reserve(rows.Count());
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Entry row = rows[static_cast<std::size_t>(r)];
    newSizes.push_back(row.size);
    if (row.noFile) continue;
    if (!row.checked) {
      if (!CarriedData::Moves(row, headEnd)) continue;
      const auto place = carried.Place(row, running);
      if (!WithinLimits(report, session, EntryNameText(row), place.start, carried.Held(row)))
        return result;
      running += place.copyLength + zerosAfter(place.copyLength);
      continue;
    }
    std::optional<std::uint64_t> size;
    if (!given) {
      size = SizeOfExtractedFile(report, session, folder, folders, row);
    } else if (const File* file = givenFile(r)) {
      size = file->Size();
    } else {
      report.Message(Printable(EntryNameText(row)) + " was named no file to replace it.");
    }
    if (!size) return result;
    const auto part = PartOfFile(report, session, row, *size);
    if (!part || !WithinLimits(report, session, EntryNameText(row), running, part->size))
      return result;
    running += part->size + zerosAfter(part->size);
    bytesTotal += part->size;
    newSizes.back() = part->size;
  }
  if (!RebuildAllowed(report, session, rows, newSizes, false)) return result;

  RebuildOutputs outputs;
  if (const auto id = archive.Id()) outputs.inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) outputs.inputs.push_back(*id);
  outputs.rebuilt = OutputFile::Create(archiveFolder, session.RebuiltName(), outputs.inputs);
  if (!outputs.rebuilt.IsOpen()) {
    report.Message("Error Opening " + session.RebuiltName() + ": " +
                   FailureReason(outputs.rebuilt.Error()));
    return result;
  }
  outputs.reindex = OutputFile::Create(archiveFolder, session.ReindexLogName(), outputs.inputs);
  if (!outputs.reindex.IsOpen()) {
    report.Message("Error Opening " + session.ReindexLogName() + ": " +
                   FailureReason(outputs.reindex.Error()));
    return result;
  }
  // From here on the rebuild ends with a whole new set of outputs or with none.
  OutputSet set(outputs.inputs);
  AddRebuildOutputs(set, session, archiveFolder, outputs, nullptr);
  File& rebuilt = outputs.rebuilt.file();
  const auto writeFailed = [&] {
    report.Message("Error writing " + session.RebuiltName() + ": " + FailureReason(errno));
    return result;
  };
  // Stopped by the report: the set goes without its names. A replace says it for itself.
  const auto cancelled = [&] {
    result.cancelled = true;
    if (!given) report.Notice(RebuildCancelledText(session, "Rebuild"));
    return result;
  };
  // The head is the archive's own bytes; zeros stand for any that the archive lacks.
  const std::int64_t headCopied =
      CopyRange(archive, base, std::min(headEnd, length), rebuilt,
                [&report](std::uint64_t) { return !report.CancelNow(); });
  if (report.CancelSeen()) return cancelled();
  if (headCopied < 0 || !AppendZeros(rebuilt, headEnd - static_cast<std::uint64_t>(headCopied)))
    return writeFailed();

  running = headEnd;
  carried.ForgetPlaces();
  AppendedEntries appended;
  const std::size_t checkedCount = rows.CheckedCount();
  appended.reserve(checkedCount);
  // Written as it grows, so that a table of millions of rows never holds its log whole.
  std::string reindexText;
  int reindexError = 0;
  const auto logLine = [&](std::uint64_t start, std::uint64_t size, const Entry& row) {
    AppendLogLine(reindexText, start, size, row.pos, row.name);
    if (reindexText.size() >= 64 * 1024) {
      if (reindexError == 0 && !outputs.reindex.file().Append(reindexText)) reindexError = errno;
      reindexText.clear();
    }
  };
  // A ZIP's members come back from their contents, through the layout.
  const MemberContents* contents = ContentsOf(session);
  BinaryReader stored;
  if (contents && !stored.Open(session.ArchiveSource())) {
    report.Message("Error Opening " + session.bareName + ": " + FailureReason(stored.Error()));
    return result;
  }
  ProgressScope progress(report, "Rebuilt", checkedCount, bytesTotal);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (report.CancelNow()) return cancelled();
    const Entry& entry = rows[r];
    if (!entry.checked || entry.noFile) {
      progress.Skipped();
      if (!CarriedData::Moves(entry, headEnd)) continue;
      // An unchecked entry keeps its own bytes, copied from the archive.
      const auto place = carried.Place(entry, running);
      if (place.copyLength > 0) {
        const std::int64_t copied =
            CopyRange(archive, base + place.copyFrom, place.copyLength, rebuilt,
                      [&report](std::uint64_t) { return !report.CancelNow(); });
        if (report.CancelSeen()) return cancelled();
        if (copied < 0 || !AppendZeros(rebuilt, zerosAfter(place.copyLength))) return writeFailed();
        if (static_cast<std::uint64_t>(copied) != place.copyLength) {
          report.Message(session.bareName + " changed while " + session.RebuiltName() +
                         " was being written; nothing was written.");
          return result;
        }
        running += place.copyLength + zerosAfter(place.copyLength);
      }
      const std::uint64_t held = carried.Held(entry);
      logLine(place.start, held, entry);
      appended.push_back({place.start, held, entry.pos, entry.start, true});
      continue;
    }
    const std::string& name = EntryNameText(entry);
    std::optional<File> extracted;
    const File* in = given ? givenFile(r) : nullptr;
    if (!in) {
      extracted = OpenExtractedFile(report, session, folder, folders, entry);
      if (!extracted) return result;
      in = &*extracted;
    }
    // A file may have changed since it was measured: its limits are checked again.
    const auto part = PartOfFile(report, session, entry, in->Size());
    if (!part || !WithinLimits(report, session, name, running, part->size)) return result;
    const std::uint64_t pos = entry.pos;
    std::uint64_t size = part->size;
    if (contents) {
      // The file's contents become a fresh stored entry.
      std::string why;
      const auto written = contents->write(stored, entry, *in, rebuilt, why);
      if (!written) {
        report.Message(Printable(name) + " cannot be written into " + session.RebuiltName() + ": " +
                       why + "; nothing was written.");
        return result;
      }
      size = *written;
    } else {
      const std::int64_t copied = CopyRowBytes(report, *in, part->offset, part->size, rebuilt);
      if (report.CancelSeen()) return cancelled();
      if (copied < 0) return writeFailed();
      if (static_cast<std::uint64_t>(copied) != part->size) {
        // The file shrank while it was read: its record would name bytes that are not there.
        report.Message(Printable(name) + " changed while " + session.RebuiltName() +
                       " was being written; nothing was written.");
        return result;
      }
    }
    const std::uint64_t padding = zerosAfter(size);
    if (!AppendZeros(rebuilt, padding)) return writeFailed();
    logLine(running, size, entry);
    appended.push_back({running, size, pos, entry.start});
    if (given) result.written.push_back({entry.start, running, entry.size, size, entry.name});
    running += size + padding;
    progress.RowDone(r, EntryStatus::kFileAdded, "Adding " + Printable(name), part->size);
  }
  progress.End(true);
  report.Pane(0, "idle");
  report.Pane(2, "Kavix Rebuilt");

  // The layout's tail (a name table, a trailing table) follows the data.
  result.dataEnd = running;
  if (tail && CopyRange(archive, base + tail->offset, tail->length, rebuilt) < 0)
    return writeFailed();
  if (const std::string why = writer.writeTableAfterData(rebuilt, original, appended);
      !why.empty()) {
    report.Message(session.RebuiltName() + " was not written: " + why);
    return result;
  }
  if (reindexError == 0 && !outputs.reindex.file().Append(reindexText)) reindexError = errno;
  if (reindexError != 0) {
    report.Message("Error writing " + session.ReindexLogName() + ": " +
                   FailureReason(reindexError));
    return result;
  }
  if (!RewriteArchiveTable(report, session, appended, running, outputs)) return result;
  // The last moment a cancel keeps the outputs from taking their names.
  if (report.CancelNow()) return cancelled();
  if (!CommitRebuildOutputs(report, set)) return result;
  result.completed = true;
  if (!folders.FoundByRawName().empty()) report.Notice(RawNamePathNotice(folders.FoundByRawName()));
  report.Pane(2, session.bareName + " Rebuilt");
  return result;
}

}  // namespace kavix
