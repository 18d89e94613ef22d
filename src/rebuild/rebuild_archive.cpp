// Rebuild: "NEW-<archive>" made of the archive's head up to the first shown row's Start, then
// each checked row's file from "@<archive>" padded to a 2048-byte sector, then the layout's
// tail; every appended file is logged in "Reindex-<archive>.txt" for the table rewrite.
#include <filesystem>
#include <string>

#include "app/explorer_dlg.h"
#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"

namespace kavix {

namespace {
constexpr std::uint64_t kSector = 2048;

std::uint64_t SectorPadding(std::uint64_t size) {
  return size % kSector == 0 ? 0 : kSector - size % kSector;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}
}  // namespace

void CExplorerDlg::OnRebuild() {
  if (!MayStart()) return;
  StartWorker(&CExplorerDlg::RebuildArchive);
}

void CExplorerDlg::RebuildArchive() {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  OnWindowThread([&] { SetPaneText(2, "Rebuilding " + session.bareName); });

  const auto archivePath = session.PathOf(session.bareName);
  const auto rebuiltPath = session.PathOf(session.RebuiltName());
  // The open archive is only ever read: never truncate it through a link named like the output.
  if (SameFile(archivePath, rebuiltPath)) {
    ShowMessage("Error Opening " + session.RebuiltName());
    return;
  }
  const File archive = File::OpenRead(archivePath);
  if (!archive.IsOpen()) {
    ShowMessage("Error Opening " + session.bareName);
    return;
  }
  File reindex = File::Create(session.PathOf(session.ReindexLogName()));
  if (!reindex.IsOpen()) {
    ShowMessage("Error Opening " + session.ReindexLogName());
    return;
  }
  File rebuilt = File::Create(rebuiltPath);
  if (!rebuilt.IsOpen()) {
    ShowMessage("Error Opening " + session.RebuiltName());
    return;
  }
  OnWindowThread([&] {
    SetPaneText(2, "Rebuilding " + session.bareName);
    PrepareProgress();
  });
  const auto folder = session.PathOf(session.ExtractionFolderName());
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);

  const auto [headEnd, anyChecked] = OnWindowThread([this] {
    return std::pair{table_.RowCount() > 0 ? ParseHexText(table_.Text(0, kColStart)) : 0u,
                     table_.CheckedCount() > 0};
  });
  if (CopyRange(archive, 0, headEnd, rebuilt) < 0) {
    ShowMessage("Error writing " + session.RebuiltName());
    return;
  }
  if (!anyChecked) {
    ShowMessage("No files checked", MessageIcon::kExclamation);
    return;
  }

  std::uint64_t running = headEnd;
  std::vector<AppendedEntry> appended;
  std::optional<FinishedRow> finished;
  for (int row = 0;; ++row) {
    const auto entry = WorkerNextRow(row, finished);
    if (!entry) break;
    if (!entry->checked) continue;
    const std::string& name = entry->texts[kColName];
    const File in = File::OpenRead(EntryPath(folder, *entry));
    if (!in.IsOpen()) {
      ShowMessage("Error Opening " + name + " in " + session.ExtractionFolderName() +
                  " folder,make sure file exists.Extract files again if error persists");
      return;
    }
    const std::uint64_t size = in.Size();
    const std::uint64_t padding = SectorPadding(size);
    const std::uint64_t pos = ParseHexText(entry->texts[kColPos]);
    if (CopyRange(in, 0, size, rebuilt) < 0 || !AppendZeros(rebuilt, padding) ||
        !reindex.Append(LogLine(running, size, pos, name))) {
      ShowMessage("Error writing " + session.RebuiltName());
      return;
    }
    appended.push_back({running, size, pos, ParseHexText(entry->texts[kColStart])});
    running += size + padding;
    finished = FinishedRow{row, "File Added", "Adding " + name};
  }
  OnWindowThread([this] {
    SetPaneText(0, "idle");
    SetPaneText(2, "Kavix Rebuilt");
  });

  // The layout's tail (a name table, a trailing table) follows the data.
  OnWindowThread([&] { session_.rebuiltDataEnd = running; });
  if (session.layout && session.layout->tail) {
    BinaryReader original;
    const auto tail = original.Open(archivePath) ? session.layout->tail(original) : std::nullopt;
    if (tail && CopyRange(archive, tail->offset, tail->length, rebuilt) < 0) {
      ShowMessage("Error writing " + session.RebuiltName());
      return;
    }
  }
  if (!rebuilt.Close() || !reindex.Close()) {
    ShowMessage("Error writing " + session.RebuiltName());
    return;
  }
  RewriteArchiveTable(session, appended, running);
}

}  // namespace kavix
