// Extraction: every checked entry's bytes into "@<archive>" beside the archive (or a folder the
// user chose), one file per row, the "\" parts of its name as sub-folders.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_entries.h"

#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "core/zisofs.h"
#include "readers/layout.h"

namespace kavix {

namespace {

// A piece of the archive's file that an entry's file holds, in the file's order.
struct Piece {
  std::uint64_t offset;
  std::uint64_t size;
};

// What extraction writes for `entry`: each extent's bytes that the archive (`length` bytes from
// `base` on) holds, up to the first extent it cuts short; `cut` says whether one was.
std::vector<Piece> PiecesOf(const Entry& entry, std::uint64_t base, std::uint64_t length,
                            bool& cut) {
  const std::vector<FileExtent> single = {{entry.start, entry.size, 0}};
  std::vector<Piece> pieces;
  cut = false;
  for (const FileExtent& part : entry.extents ? *entry.extents : single) {
    // Only the bytes the archive holds are written: a size that reaches past its end must not
    // fill the disk.
    const std::uint64_t held = part.start >= length ? 0 : std::min(part.size, length - part.start);
    pieces.push_back({base + part.start, held});
    if (held < part.size) {
      cut = true;
      break;  // a later part would land at the wrong place in the file
    }
  }
  return pieces;
}

// Whether `file`, of `fileSize` bytes, holds exactly `pieces` of `archive`: the sizes are
// compared first, then the bytes.
bool HoldsPieces(const File& file, std::uint64_t fileSize, const File& archive,
                 const std::vector<Piece>& pieces) {
  std::uint64_t total = 0;
  for (const Piece& piece : pieces) total += piece.size;
  if (total != fileSize) return false;
  constexpr std::uint64_t kBlock = 1 << 20;
  std::vector<char> ours(static_cast<std::size_t>(std::min(total, kBlock))), theirs(ours.size());
  std::uint64_t at = 0;
  for (const Piece& piece : pieces) {
    for (std::uint64_t done = 0; done < piece.size;) {
      const auto n = static_cast<std::size_t>(std::min(kBlock, piece.size - done));
      if (!archive.ReadAt(piece.offset + done, ours.data(), n) ||
          !file.ReadAt(at, theirs.data(), n) || std::memcmp(ours.data(), theirs.data(), n) != 0)
        return false;
      done += n;
      at += n;
    }
  }
  return true;
}

// The stored bytes of a zisofs entry, as its decompression reads them.
ZisofsRead StoredBytes(const File& archive, const Piece& piece) {
  return [&archive, piece](std::uint64_t at, unsigned char* out, std::size_t n) {
    return at <= piece.size && n <= piece.size - at && archive.ReadAt(piece.offset + at, out, n);
  };
}

// Whether `file`, of `fileSize` bytes, holds the uncompressed contents of the zisofs entry whose
// stored bytes are `piece`.
bool HoldsUncompressed(const File& file, std::uint64_t fileSize, const File& archive,
                       const Piece& piece) {
  const ZisofsRead theirs = [&file](std::uint64_t at, unsigned char* out, std::size_t n) {
    return file.ReadAt(at, out, n);
  };
  return !ZisofsFirstDifference(StoredBytes(archive, piece), piece.size, theirs, fileSize);
}

// What the extraction folder holds where a row's file goes.
enum class OnDisk : std::uint8_t { kMissing, kEqual, kDiffers };

// What `file` is beside the contents of the member `row`: a member whose contents are not
// read makes no file, so its file is no question.
OnDisk BesideContents(const MemberContents& contents, BinaryReader& archive, const Entry& row,
                      const File& file) {
  ContentsRead read;
  if (HoldsContents(contents, archive, row, file, read)) return OnDisk::kEqual;
  return read == ContentsRead::kNotHeld ? OnDisk::kMissing : OnDisk::kDiffers;
}

}  // namespace

ExtractResult ExtractEntries(const Archive& session, const EntryList& rows, OperationReport& report,
                             ExistingFiles existing, const std::filesystem::path& destination) {
  ExtractResult result;
  report.Pane(2, "Extracting " + session.bareName);
  // Nothing is created before the archive is known to be readable and something is checked.
  const std::shared_ptr<const File> opened = session.OpenedFile();
  const File& archive = *opened;
  if (!archive.IsOpen()) {
    report.Message("Error Opening " + session.bareName + ": " + FailureReason(archive.Error()));
    return result;
  }
  const std::uint64_t base = session.ArchiveOffset();
  const std::uint64_t fileSize = archive.Size();
  // An archive inside another file holds only its own range of it.
  const std::uint64_t length = std::min(base >= fileSize ? 0 : fileSize - base,
                                        session.inside ? session.inside->length : UINT64_MAX);
  if (rows.CheckedCount() == 0) {
    report.Message("No files checked", MessageIcon::kExclamation);
    return result;
  }
  // A chosen folder is named in messages as it was given.
  const bool chosen = !destination.empty();
  const std::string folderName = chosen ? destination.string() : session.ExtractionFolderName();
  // The extraction folder, made when missing and `create`: the chosen one is the user's path,
  // taken as given; "@<archive>" is a child of the archive's folder that no link leads away from.
  const auto openFolder = [&](bool create) {
    if (!chosen) return Folder::Open(session.folder).Child(folderName, create);
    if (create) {
      std::error_code ignored;  // a failure shows when the folder is opened
      std::filesystem::create_directories(destination, ignored);
    }
    return Folder::Open(destination);
  };
  // A ZIP's members go out as their contents, read through the layout.
  const MemberContents* contents = ContentsOf(session);
  BinaryReader reader;
  if (contents && !reader.Open(session.ArchiveSource())) {
    report.Message("Error Opening " + session.bareName + ": " + FailureReason(reader.Error()));
    return result;
  }
  // The row that writes each file: a file recorded in several extents is written once, whole,
  // by its first checked row.
  std::vector<bool> writes(rows.size());
  std::set<const std::vector<FileExtent>*> seen;
  for (std::size_t r = 0; r < rows.size(); ++r)
    writes[r] = rows.Checked(r) && !rows.NoFile(r) &&
                (!rows.Extents(r) || seen.insert(rows.Extents(r).get()).second);

  // An entry never replaces the archive or its table file, whatever links the folder holds.
  std::vector<FileId> inputs;
  if (const auto id = archive.Id()) inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) inputs.push_back(*id);

  // The user's edits in the folder are found before anything is written, and overwritten only
  // when that was asked for.
  std::vector<OnDisk> onDisk(rows.size(), OnDisk::kMissing);
  if (existing != ExistingFiles::kOverwrite) {
    const Folder present = openFolder(false);
    EntryFolders found(present, false);
    std::uint64_t differing = 0;
    std::string first;
    for (std::size_t r = 0; present.IsOpen() && r < rows.size(); ++r) {
      if (!writes[r]) continue;
      const Entry row = rows[r];
      const EntryFolders::Place place = found.Find(EntryPathText(row));
      if (place.error != 0) continue;  // no file there (or a path extraction reports)
      // Only a regular file holds the user's bytes: a link at the name is replaced, never
      // followed, and its target stays as it is.
      std::uint64_t size = 0;
      if (place.folder->StatInput(place.leaf, size) != 0) continue;
      const File file = place.folder->OpenInput(place.leaf);
      // The archive itself at an entry's name is refused below, not asked about.
      if (const auto id = file.Id(); id && std::count(inputs.begin(), inputs.end(), *id) > 0)
        continue;
      bool cut = false;
      const std::vector<Piece> pieces = PiecesOf(row, base, length, cut);
      if (contents && file.IsOpen()) {
        onDisk[r] = BesideContents(*contents, reader, row, file);
      } else {
        const bool equal =
            file.IsOpen() && (row.zisofs ? HoldsUncompressed(file, size, archive, pieces[0])
                                         : HoldsPieces(file, size, archive, pieces));
        onDisk[r] = equal ? OnDisk::kEqual : OnDisk::kDiffers;
      }
      if (onDisk[r] == OnDisk::kDiffers && differing++ == 0)
        first = folderName + "/" + EntryRelativePath(EntryPathText(row));
    }
    if (differing > 0 && existing == ExistingFiles::kAsk) {
      const OverwriteAnswer answer = report.AskOverwrite(differing, Printable(first));
      if (answer == OverwriteAnswer::kCancel) return result;
      existing =
          answer == OverwriteAnswer::kOverwrite ? ExistingFiles::kOverwrite : ExistingFiles::kSkip;
    }
  }

  const Folder folder = openFolder(true);
  if (!folder.IsOpen()) {
    report.Message("Error Opening " + folderName + ": " + FailureReason(folder.Error()));
    return result;
  }

  // The rows of each file recorded in several extents: every part shows what became of it.
  std::map<const std::vector<FileExtent>*, std::vector<int>> partRows;
  std::uint64_t bytesTotal = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (const FileExtents& extents = rows.Extents(r)) partRows[extents.get()].push_back(r);
    if (rows.Checked(r)) bytesTotal += rows.Size(r);
  }
  const auto checkedCount = static_cast<std::uint64_t>(rows.CheckedCount());
  ProgressScope progress(report, "Extracted", checkedCount, bytesTotal);
  EntryFolders folders(folder, true);
  std::set<const std::vector<FileExtent>*> kept;
  int cutShort = 0;
  int damaged = 0;
  // A cancel keeps the files finished; the one being written goes with its OutputFile.
  std::uint64_t rowsDone = 0;
  const auto cancelled = [&] {
    result.cancelled = true;
    report.Notice("Extraction cancelled after " + std::to_string(rowsDone) + " of " +
                  std::to_string(checkedCount) + " entries; no file was left half-written.");
    return result;
  };
  // Members whose contents were not extracted, each with the reason.
  std::vector<std::string> notExtracted;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Entry& entry = rows[r];
    if (!entry.checked) {
      progress.Skipped();
      continue;
    }
    if (report.CancelNow()) return cancelled();
    const std::string name = Printable(EntryNameText(entry));
    const auto done = [&](std::uint64_t bytes) {
      ++rowsDone;
      progress.RowDone(r, EntryStatus::kExtracted, "Extracting " + name, bytes);
      if (entry.extents)
        for (int other : partRows[entry.extents.get()])
          if (other != r) progress.AlsoMarked(other, EntryStatus::kExtracted);
    };
    if (!writes[r]) {
      // A folder member, or a later part of a file its first part wrote (or kept).
      if (entry.extents && kept.count(entry.extents.get()) != 0) {
        progress.Skipped();
      } else {
        ++rowsDone;
        progress.RowDone(r, EntryStatus::kExtracted, "Extracting " + name, 0);
      }
      continue;
    }
    if (onDisk[static_cast<std::size_t>(r)] == OnDisk::kEqual) {
      done(0);  // the file holds the entry's bytes already
      continue;
    }
    if (onDisk[static_cast<std::size_t>(r)] == OnDisk::kDiffers &&
        existing == ExistingFiles::kSkip) {
      ++result.filesKept;
      if (entry.extents) kept.insert(entry.extents.get());
      progress.Skipped();
      continue;
    }
    const EntryFolders::Place place = folders.Find(EntryPathText(entry));
    if (place.error != 0) {
      report.Message("Error Opening " + Printable(folderName + "/" + place.failedPart) + ": " +
                     FailureReason(place.error));
      return result;
    }
    OutputFile out = OutputFile::Create(*place.folder, place.leaf, inputs);
    if (!out.IsOpen()) {
      report.Message("Error opening " + name +
                     ", make sure it exists: " + FailureReason(out.Error()));
      return result;
    }
    bool cut = false;
    std::uint64_t bytes = 0;
    if (contents) {
      bool written = true;
      std::string why;
      const ContentsRead read = contents->read(
          reader, entry,
          [&](const unsigned char* data, std::size_t n) {
            bytes += n;
            return written = out.file().Append(data, n) && !report.CancelNow();
          },
          why);
      if (report.CancelSeen()) return cancelled();
      if (!written) {
        report.Message("Error writing " + name + ": " + FailureReason(errno));
        return result;
      }
      if (read != ContentsRead::kDone) {
        // Half a file, or the stored bytes of a method not read, is no file of the member.
        out.Discard();
        notExtracted.push_back(name + ": " + why);
        progress.Skipped();
        continue;
      }
    } else if (entry.zisofs) {
      // A mounted disc shows the file uncompressed; so does its file in the folder.
      const Piece stored = PiecesOf(entry, base, length, cut)[0];
      bool written = true;
      const ZisofsResult unpacked = Unzisofs(
          StoredBytes(archive, stored), stored.size, [&](const unsigned char* data, std::size_t n) {
            bytes += n;
            return written = out.file().Append(data, n) && !report.CancelNow();
          });
      if (report.CancelSeen()) return cancelled();
      if (!written) {
        report.Message("Error writing " + name + ": " + FailureReason(errno));
        return result;
      }
      if (unpacked != ZisofsResult::kDone) {
        // Half a file is no file: the folder keeps what it held.
        out.Discard();
        ++damaged;
        progress.Skipped();
        continue;
      }
    }
    for (const Piece& piece :
         entry.zisofs || contents ? std::vector<Piece>() : PiecesOf(entry, base, length, cut)) {
      const std::int64_t copied =
          CopyRowBytes(report, archive, piece.offset, piece.size, out.file());
      if (report.CancelSeen()) return cancelled();
      if (copied < 0) {
        report.Message("Error writing " + name + ": " + FailureReason(errno));
        return result;
      }
      bytes += static_cast<std::uint64_t>(copied);
      if (static_cast<std::uint64_t>(copied) < piece.size) {
        cut = true;  // the archive shrank while it was read
        break;
      }
    }
    if (cut) ++cutShort;
    if (!out.Commit()) {
      report.Message("Error writing " + name + ": " + FailureReason(out.Error()));
      return result;
    }
    ++result.filesWritten;
    done(bytes);
  }
  progress.End(true);
  report.Pane(0, "idle");
  report.Pane(2, "Kavix Extracted");
  result.completed = true;
  result.cutShort = cutShort;
  if (damaged > 0)
    report.Message(std::to_string(damaged) + " compressed (zisofs) entries of " + session.bareName +
                       " hold damaged data and were not extracted.",
                   MessageIcon::kExclamation);
  if (!notExtracted.empty()) {
    std::string text = std::to_string(notExtracted.size()) + " members of " + session.bareName +
                       " were not extracted:";
    for (const std::string& line : notExtracted) text += "\n" + line;
    report.Message(text, MessageIcon::kExclamation);
  }
  if (cutShort > 0)
    report.Message(std::to_string(cutShort) + " entries reach past the end of " + session.bareName +
                       "; only the bytes it holds were written.",
                   MessageIcon::kExclamation);
  return result;
}

}  // namespace kavix
