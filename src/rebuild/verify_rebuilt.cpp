// Verify: lists "NEW-<archive>" (with "NEW-<table file>" for a layout that keeps its table apart)
// by the open archive's layout, and compares every entry's bytes with the file its row maps to in
// "@<archive>". A rebuild is right when what a reader finds in the rebuilt archive is what the
// user put in the folder.
#include <unistd.h>

#include <algorithm>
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

// The first byte at which the entry's bytes and the file's differ, or nothing when they are the
// same. A length difference counts as a difference at the shorter length.
std::optional<std::uint64_t> FirstDifference(BinaryReader& rebuilt, std::uint64_t start,
                                             std::uint64_t size, const File& file) {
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
  if (size != fileSize || held < size) return common;
  return std::nullopt;
}

}  // namespace

VerifyReport CExplorerDlg::VerifyRebuilt(const ArchiveSession& session) {
  VerifyReport report;
  if (!session.layout || !session.layout->reader) {
    report.error = "Verify is not supported for " + session.bareName;
    return report;
  }
  // The rebuilt archive is listed by the layout that listed the open one: detection by name
  // would not know every layout's "NEW-" name.
  ListingWindow window(session.tableFileName.empty()
                           ? std::string()
                           : (session.tableFolder / ("NEW-" + session.tableFileName)).string());
  CExplorerDlg listing(window);
  listing.session_.folder = session.folder;
  listing.session_.bareName = session.RebuiltName();
  listing.session_.fullPath = session.PathOf(session.RebuiltName()).string();
  listing.session_.extension = session.extension;
  listing.session_.dataBinMark = session.dataBinMark;
  listing.session_.bfMark = session.bfMark;
  listing.session_.layout = session.layout;
  listing.session_.isoNames = session.isoNames;
  BinaryReader rebuilt;
  if (!rebuilt.Open(session.PathOf(session.RebuiltName()))) {
    report.error = "Error Opening " + session.RebuiltName() + ": " + FailureReason(rebuilt.Error());
    return report;
  }
  session.layout->reader(listing);
  if (!window.messages.empty()) {
    report.error = window.messages.front();
    return report;
  }

  const Folder archiveFolder = Folder::Open(session.folder);
  const Folder folder = archiveFolder.Child(session.ExtractionFolderName(), false);
  const EntryTable& table = listing.table_;
  for (int r = 0; r < table.RowCount(); ++r) {
    const EntryRow& row = table.Row(r);
    if (row.noFile) continue;
    const std::string label = std::to_string(r + 1) + " " + Printable(row.texts[kColName]);
    File file;
    if (folder.IsOpen()) {
      EntryPlace place = FindEntryPlace(folder, EntryPathText(row), false);
      if (place.error == 0) file = place.folder.OpenInput(place.leaf);
    }
    if (!file.IsOpen()) {
      report.lines.push_back(label + ": is missing");
      ++report.missing;
      continue;
    }
    const auto diff = FirstDifference(rebuilt, ParseHexText(row.texts[kColStart]),
                                      ParseHexText(row.texts[kColSize]), file);
    if (diff) {
      report.lines.push_back(label + ": differs at byte " + std::to_string(*diff));
      report.mismatchedRows.push_back(r + 1);
    } else {
      ++report.matching;
    }
  }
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
  OnWindowThread([&] { SetPaneText(2, "Verifying " + session.RebuiltName()); });
  const VerifyReport report = VerifyRebuilt(session);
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
