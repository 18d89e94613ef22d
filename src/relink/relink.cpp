// Master selection and relink: the highlighted rows' records are rewritten in place, in the open
// archive or its table file, to point at the master entry's data. Relink is the one operation
// that writes an input in place, and it writes only those records.
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/hex.h"
#include "readers/layout.h"
#include "relink/relink.h"

namespace kavix {

namespace {

// "rows 1 (a.adx), 3 (c.adx)", "row 2 (b.adx)" or "none": positions counted from 1 in the order
// shown, as the command line's --rows names them.
std::string RowList(const EntryList& rows, const std::vector<int>& highlighted,
                    const std::vector<std::size_t>& which) {
  if (which.empty()) return "none";
  std::string text = which.size() == 1 ? "row " : "rows ";
  EntryList::TextBuffer buffer;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k > 0) text += ", ";
    const int row = highlighted[which[k]];
    text += std::to_string(row + 1) + " (" +
            std::string(rows.NameText(static_cast<std::size_t>(row), buffer)) + ")";
  }
  return text;
}

// Why `file`, opened as `name`, may not take records found by the listing that saw it as
// `listed`: another file took the name since, or it was written in place (its Pos values and the
// master's data may no longer be where the listing found them). Nothing when it may.
std::optional<std::string> ChangedSinceListing(const std::string& name, const File& file,
                                               const std::optional<FileStamp>& listed) {
  const std::optional<FileStamp> now = file.Stamp();
  if (!listed || !now || now->id != listed->id)
    return name + " is no longer the file that was listed. Open it again before relinking.";
  if (*now != *listed)
    return name + " has changed since it was listed (its size or modification time differs). " +
           "Open it again before relinking.";
  return std::nullopt;
}

}  // namespace

RelinkResult RelinkEntries(Archive& session, const EntryList& rows,
                           const std::vector<int>& highlighted, const RelinkMaster& master,
                           OperationReport& report) {
  RelinkResult result;
  const Layout* layout = session.layout;
  if (!layout) {
    report.Message("Relink is not supported for " + session.bareName);
    return result;
  }
  if (const char* refusal =
          session.relinkRefusal ? session.relinkRefusal : layout->writer.relinkRefusal) {
    report.Message(std::string("Relink is not possible in ") + layout->name +
                   " archives: " + refusal + ".");
    return result;
  }
  // A part of a file in several extents cannot point elsewhere alone: the parts read as one.
  for (const int row : highlighted) {
    const auto i = static_cast<std::size_t>(row);
    if (rows.Extents(i)) {
      EntryList::TextBuffer buffer;
      report.Message(std::string(rows.NameText(i, buffer)) + " is stored in several extents on " +
                     session.bareName + " and cannot be relinked.");
      return result;
    }
  }
  // A damaged listing shows records the file may not hold where the table says; writing at
  // their Pos could land anywhere.
  if (session.listingDamaged) {
    report.Message(
        "Relink is not possible: the listing of " + session.bareName +
        " ended damaged, and records are written only into a table that was read whole.");
    return result;
  }
  // Records point only at data the archive held when listed; a master past its end would leave
  // every relinked entry reading nothing, or whatever is appended there later. (Without a listing
  // the check of the listed files below refuses.)
  const std::uint64_t archiveLength = session.inside          ? session.inside->length
                                      : session.listedArchive ? session.listedArchive->size
                                                              : 0;
  if (session.listedArchive &&
      (master.start > archiveLength || master.size > archiveLength - master.start)) {
    report.Message("The master " + Printable(master.name) + " (Start " + HexText(master.start) +
                   ", Size " + HexText(master.size) + ") does not lie wholly inside " +
                   session.bareName + ". Nothing was relinked; select a master inside the file.");
    return result;
  }
  const bool inTableFile = layout->KeepsTableApart();
  const std::string target = inTableFile ? session.tableFileName : session.bareName;
  File file = target.empty() ? File::Adopt(-1, ENOENT)
                             : File::OpenUpdate(inTableFile ? session.TableFilePath()
                                                            : session.PathOf(target));
  if (!file.IsOpen()) {
    report.Message("Error Opening " + target + ": " + FailureReason(file.Error()));
    return result;
  }
  // The rows' Pos values belong to the file that was listed; another file put in its place since,
  // or new contents written into it, would have other bytes at them.
  std::optional<FileStamp>& listed = inTableFile ? session.listedTableFile : session.listedArchive;
  if (const auto changed = ChangedSinceListing(target, file, listed)) {
    report.Message(*changed);
    return result;
  }
  // Where the records lie in a table file, the master's data still lies in the archive.
  if (inTableFile) {
    const File archive = File::OpenRead(session.ArchiveFile());
    if (!archive.IsOpen()) {
      report.Message("Error Opening " + session.bareName + ": " + FailureReason(archive.Error()));
      return result;
    }
    if (const auto changed =
            ChangedSinceListing(session.bareName, archive, session.listedArchive)) {
      report.Message(*changed);
      return result;
    }
  }
  RecordFile records(file);
  int outside = 0;
  bool failed = false;
  std::vector<std::size_t> written, partly, unwritten;
  for (std::size_t row = 0; row < highlighted.size(); ++row) {
    // After a failed write the file is not trusted with any more records.
    if (failed) {
      unwritten.push_back(row);
      continue;
    }
    records.BeginRecord();
    if (!layout->writer.write(records, rows.Pos(static_cast<std::size_t>(highlighted[row])),
                              master.start, master.size)) {
      records.DiscardRecord();
      unwritten.push_back(row);
      ++outside;
      continue;
    }
    const RecordWrite outcome = records.EndRecord();
    if (outcome != RecordWrite::kWritten) {
      failed = true;
      (outcome == RecordWrite::kPartlyWritten ? partly : unwritten).push_back(row);
      continue;
    }
    written.push_back(row);
    report.Pane(2, "File(s) relinked");
  }
  for (const auto& [from, to] :
       {std::pair{&written, &result.written}, std::pair{&partly, &result.partly},
        std::pair{&unwritten, &result.unwritten}})
    for (std::size_t row : *from) to->push_back(highlighted[row]);
  // The file now holds what was written here and nothing else: a further relink of this listing
  // takes it as it is now.
  listed = file.Stamp();
  if (inTableFile && listed && session.listedArchive && session.listedArchive->id == listed->id)
    session.listedArchive = listed;
  const bool closed = file.Close();
  if (failed) {
    std::string text = "Error writing " + target + ": " + FailureReason(records.Error()) +
                       ". Relinked: " + RowList(rows, highlighted, written) + ".";
    if (!partly.empty())
      text +=
          " Partly written, their records now broken: " + RowList(rows, highlighted, partly) + ".";
    report.Message(text + " Not written: " + RowList(rows, highlighted, unwritten) + ".");
    return result;
  }
  if (!closed) report.Message("Error writing " + target);
  if (outside > 0)
    report.Message(std::to_string(outside) + " table records lie outside " + target +
                   " and were not written.");
  return result;
}

}  // namespace kavix
