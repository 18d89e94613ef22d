// Verify: lists "NEW-<archive>" (with "NEW-<table file>" for a layout that keeps its table apart)
// by the open archive's layout, and compares every entry's bytes with the file that the open
// archive's row at the same place maps to in "@<archive>". A rebuild is right when what a reader
// finds in the rebuilt archive is what the user put in the folder.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/explorer_dlg.h"
#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "readers/layout.h"

namespace kavix {

namespace {

// The listing's window: nothing is shown, the table file asked for is the rebuilt one, and the
// messages are kept for the report.
class ListingWindow : public Window {
 public:
  explicit ListingWindow(std::string tableFile) : tableFile_(std::move(tableFile)) {}
  void MessageBox(const std::string& text, MessageIcon) override { messages.push_back(text); }
  std::string ChooseArchive() override { return {}; }
  std::string ChooseTableFile(const std::string&) override { return tableFile_; }
  void AddRecentFile(const std::string&) override {}
  void ShowPaneText(int, const std::string&) override {}
  void ShowProgress(int, int) override {}
  void EnableCommand(int, bool) override {}
  void ShowFields(const FieldTexts&) override {}
  void ResetColumnWidths() override {}
  void StartWorker(std::function<void()> work) override { work(); }
  void RunOnWindowThread(const std::function<void()>& call) override { call(); }
  void PostToWindowThread(std::function<void()> call) override { call(); }

  std::vector<std::string> messages;

 private:
  std::string tableFile_;
};

constexpr std::uint64_t kSector = 2048;

// The first byte at which the entry's bytes and the file's differ, or nothing when they are the
// same. A length difference counts as a difference at the shorter length, except that a size
// counted in sectors (`inSectors`) takes in the zeros that pad the file's last sector.
std::optional<std::uint64_t> FirstDifference(BinaryReader& rebuilt, std::uint64_t start,
                                             std::uint64_t size, const File& file, bool inSectors) {
  const std::uint64_t held =
      start >= rebuilt.Length() ? 0 : std::min(size, rebuilt.Length() - start);
  const std::uint64_t fileSize = file.Size();
  const std::uint64_t common = std::min(held, fileSize);
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> a(std::min<std::uint64_t>(common, kBlock)), b(a.size());
  for (std::uint64_t done = 0; done < common;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(common - done, kBlock));
    if (!rebuilt.Read(start + done, a.data(), n)) return done;
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(file.fd(), b.data() + got, n - got, static_cast<off_t>(done + got));
      if (r <= 0) return done + got;
      got += static_cast<std::size_t>(r);
    }
    const auto diff =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
    if (diff.first != a.begin() + static_cast<std::ptrdiff_t>(n))
      return done + static_cast<std::uint64_t>(diff.first - a.begin());
    done += n;
  }
  if (inSectors && fileSize < size && size - fileSize < kSector && held == size) {
    std::vector<char> padding(static_cast<std::size_t>(size - fileSize));
    if (!rebuilt.Read(start + fileSize, padding.data(), padding.size())) return fileSize;
    const auto nonZero =
        std::find_if(padding.begin(), padding.end(), [](char c) { return c != 0; });
    if (nonZero == padding.end()) return std::nullopt;
    return fileSize + static_cast<std::uint64_t>(nonZero - padding.begin());
  }
  if (size != fileSize || held < size) return common;
  return std::nullopt;
}

}  // namespace

VerifyReport CExplorerDlg::VerifyRebuilt(const ArchiveSession& session,
                                         const std::set<std::string>& unchecked) {
  VerifyReport report;
  if (!session.layout || !session.layout->reader) {
    report.error = "Verify is not supported for " + session.bareName;
    return report;
  }
  // Both archives are listed by the layout that listed the open one: detection by name would not
  // know every layout's "NEW-" name. `use` sees the rows of a listing that showed no message;
  // returns the first message otherwise.
  const auto list = [&session](const std::string& archive, const std::string& tableFile,
                               const std::function<void(const EntryTable&)>& use) {
    ListingWindow window(tableFile.empty() ? std::string()
                                           : (session.tableFolder / tableFile).string());
    CExplorerDlg listing(window);
    listing.session_.folder = session.folder;
    listing.session_.bareName = archive;
    listing.session_.fullPath = session.PathOf(archive).string();
    listing.session_.extension = session.extension;
    listing.session_.dataBinMark = session.dataBinMark;
    listing.session_.bfMark = session.bfMark;
    listing.session_.layout = session.layout;
    listing.session_.isoNames = session.isoNames;
    listing.writeIndexLog_ = false;  // only compared: nothing is written beside the archive
    session.layout->reader(listing);
    if (!window.messages.empty()) return window.messages.front();
    use(listing.table_);
    return std::string();
  };

  BinaryReader rebuilt;
  if (!rebuilt.Open(session.PathOf(session.RebuiltName()))) {
    report.error = "Error Opening " + session.RebuiltName() + ": " + FailureReason(rebuilt.Error());
    return report;
  }
  const std::string extractionFolder = session.ExtractionFolderName();
  const Folder folder = Folder::Open(session.folder).Child(extractionFolder, false);
  if (!folder.IsOpen()) {
    report.error =
        "Error Opening " + Printable(extractionFolder) + ": " + FailureReason(folder.Error());
    return report;
  }
  // Rebuild took each row's file from the path the open archive's listing gave that row and
  // wrote it to the same record of the rebuilt archive, so rows are matched by position: names
  // that the rebuilt archive shows otherwise (made from the archive's own name, DUMMY_FILE for
  // an emptied entry) still find their files. Rows the open archive no longer lists use their
  // own paths. Unchecked rows are known by where the open archive's records lie: the rebuilt
  // archive's may lie elsewhere (a table that follows the data moves with it).
  std::vector<std::string> paths;
  std::vector<bool> left;
  list(session.bareName, session.tableFileName, [&](const EntryTable& table) {
    paths.reserve(static_cast<std::size_t>(table.RowCount()));
    for (int r = 0; r < table.RowCount(); ++r) {
      paths.push_back(EntryPathText(table.Row(r)));
      if (!unchecked.empty()) left.push_back(unchecked.count(table.Text(r, kColPos)) > 0);
    }
  });

  const auto compare = [&](const EntryTable& table) {
    for (int r = 0; r < table.RowCount(); ++r) {
      const auto k = static_cast<std::size_t>(r);
      const EntryRow& row = table.Row(r);
      if (row.noFile) continue;
      if (k < left.size() ? left[k] : unchecked.count(row.texts[kColPos]) > 0) continue;
      const std::string label = std::to_string(r + 1) + " " + Printable(row.texts[kColName]);
      File file;
      EntryPlace place =
          FindEntryPlace(folder, k < paths.size() ? paths[k] : EntryPathText(row), false);
      if (place.error == 0) file = place.folder.OpenInput(place.leaf);
      if (!file.IsOpen()) {
        report.lines.push_back(label + ": is missing");
        ++report.missing;
        continue;
      }
      const auto diff =
          FirstDifference(rebuilt, ParseHexText(row.texts[kColStart]),
                          ParseHexText(row.texts[kColSize]), file, session.layout->sizesInSectors);
      if (diff) {
        report.lines.push_back(label + ": differs at byte " + std::to_string(*diff));
        report.mismatchedRows.push_back(r + 1);
      } else {
        ++report.matching;
      }
    }
  };
  report.error =
      list(session.RebuiltName(),
           session.tableFileName.empty() ? std::string() : "NEW-" + session.tableFileName, compare);
  return report;
}

std::string VerifyReport::Summary(const std::string& rebuiltName) const {
  if (!error.empty()) return error;
  return rebuiltName + ": " + std::to_string(matching) + " entries match, " +
         std::to_string(mismatchedRows.size()) + " differ, " + std::to_string(missing) +
         " missing from the extraction folder";
}

void CExplorerDlg::OnVerifyRebuilt() {
  if (!MayStart()) return;
  StartWorker(&CExplorerDlg::VerifyRebuiltArchive);
}

void CExplorerDlg::VerifyRebuiltArchive() {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  // The unchecked rows are the ones a rebuild left out.
  const std::set<std::string> unchecked = OnWindowThread([this] {
    std::set<std::string> positions;
    for (int r = 0; r < table_.RowCount(); ++r)
      if (!table_.Checked(r)) positions.insert(table_.Text(r, kColPos));
    return positions;
  });
  OnWindowThread([&] { SetPaneText(2, "Verifying " + session.RebuiltName()); });
  const VerifyReport report = VerifyRebuilt(session, unchecked);
  if (!report.error.empty()) {
    OnWindowThread([this] { SetPaneText(2, ""); });
    ShowMessage(report.error);
    return;
  }
  // A message box holds the first mismatches; the command line prints every one.
  constexpr std::size_t kShown = 20;
  std::string text;
  for (std::size_t k = 0; k < std::min(kShown, report.lines.size()); ++k)
    text += report.lines[k] + "\n";
  if (report.lines.size() > kShown)
    text += "... and " + std::to_string(report.lines.size() - kShown) + " more\n";
  text += report.Summary(session.RebuiltName());
  OnWindowThread([&] {
    SetPaneText(2, report.Passed() ? session.RebuiltName() + " Verified"
                                   : session.RebuiltName() + " Differs");
  });
  ShowMessage(text, report.Passed() ? MessageIcon::kNone : MessageIcon::kExclamation);
}

}  // namespace kavix
