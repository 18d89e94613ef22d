/*
 * Runs the shared rebuild check. For each unchecked-row pattern and rebuild mode, a fresh Explorer
 * opens the archive, extracts it and rewrites or spoils the extracted files. It then rebuilds and
 * has CExplorerDlg::VerifyRebuilt compare the result with the table.
 */
#include "support/rebuild_round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/entry_path.h"
#include "readers/layout.h"
#include "support/test_window.h"

namespace kavix::test {

namespace fs = std::filesystem;

// {1,2,3} becomes {3,2,1} followed by Pattern(100, 3), 103 bytes in all. Seeding by size gives
// files of different sizes different tails.
Bytes EditedBytes(const Bytes& bytes) {
  if (bytes.empty()) return bytes;
  Bytes edited(bytes.rbegin(), bytes.rend());
  const Bytes more = Pattern(100, static_cast<unsigned>(bytes.size()));
  edited.insert(edited.end(), more.begin(), more.end());
  return edited;
}

void ExpectUncheckedRowsKeepTheirData(const fs::path& archive, const fs::path& tableFile,
                                      const std::function<Bytes(const Bytes&)>& edit) {
  // With 5 rows, the patterns uncheck row 0; row 4; rows 1 and 3; every row but 2.
  const struct {
    const char* what;
    bool (*unchecked)(int row, int rows);
  } patterns[] = {
      {"the first row unchecked", [](int row, int) { return row == 0; }},
      {"the last row unchecked", [](int row, int rows) { return row == rows - 1; }},
      {"every other row unchecked", [](int row, int) { return row % 2 == 1; }},
      {"all but one row unchecked", [](int row, int rows) { return row != rows / 2; }},
  };
  for (const bool keepPositions : {false, true}) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(archive.filename().string() + ", " + pattern.what +
                   (keepPositions ? ", keeping positions" : ""));
      // A fresh Explorer each pass keeps any pass from carrying state into the next.
      Explorer e;
      e.window.tableAnswer = tableFile.string();
      e.Open(archive.string());
      // gtest evaluates the streamed text only when the assertion fails, so messages[0] exists
      // whenever it is read. A failed ASSERT returns from the whole function.
      ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
      const Archive& session = e.dlg.Session();
      ASSERT_TRUE(session.layout);
      if (keepPositions && session.layout->writer.keepPositionsRefusal) continue;
      const int rows = e.dlg.Table().RowCount();
      ASSERT_GE(rows, 2);
      const fs::path folder = session.folder / session.ExtractionFolderName();
      // Removing the folder keeps files from an earlier pass from being taken.
      fs::remove_all(folder);
      e.Extract();
      ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
      for (int r = 0; r < rows; ++r) {
        const Entry row = e.dlg.Table().Row(r);
        if (pattern.unchecked(r, rows)) {
          e.dlg.Table().SetChecked(r, false);
          // An unchecked row's file is never taken, whatever it holds.
          if (!row.noFile && row.size > 0)
            WriteFile(EntryPath(folder, row), std::string_view("not taken"));
        } else if (!row.noFile) {
          const fs::path file = EntryPath(folder, row);
          // Checked rows with a file get the caller's edit, or EditedBytes when none is given.
          WriteFile(file, edit ? edit(ReadFile(file)) : EditedBytes(ReadFile(file)));
        }
      }
      e.dlg.SetKeepPositions(keepPositions);
      e.Rebuild();
      ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
      const VerifyReport report = CExplorerDlg::VerifyRebuilt(session, e.dlg.Table().Entries());
      EXPECT_TRUE(report.Passed()) << report.Summary(session.RebuiltName()) << "\n"
                                   << (report.lines.empty() ? "" : report.lines[0]);
    }
  }
}

}  // namespace kavix::test
