// Every layout under a coverage-guided fuzzer: the input becomes an archive (and, for layouts
// that keep their table apart, a table file) under a name that detection takes for one layout;
// it is listed, extracted, rebuilt and relinked on a copy. Any crash, sanitizer report, hang or
// write outside the fuzzer's own folder is a finding; so is a change to the archive's bytes.
// One more candidate, DESCRIBED, takes a layout description from the input as well: a 16-bit
// length, that many bytes of TOML, then the archive, read with the layout the text describes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/explorer_dlg.h"
#include "readers/described_layout.h"
#include "readers/layout_description.h"
#include "readers/layout_registry.h"

namespace fs = std::filesystem;

namespace {

using kavix::Window;

constexpr int kRowsWritten = 64;
constexpr int kRowsSorted = 4096;

// A window with nobody in front of it: dialogs answer from fields, workers run at once on the
// calling thread, so every input runs the same way each time.
class FuzzWindow : public Window {
 public:
  void MessageBox(const std::string&, kavix::MessageIcon) override {}
  std::string ChooseArchive() override { return archive; }
  std::string ChooseTableFile(const std::string&, const std::string&) override { return table; }
  std::string ChooseReplacementFile(const std::string&) override { return {}; }
  bool AskYesNo(const std::string&) override { return false; }
  kavix::OverwriteAnswer AskOverwrite(const std::string&) override {
    return kavix::OverwriteAnswer::kOverwrite;
  }
  void AddRecentFile(const std::string&) override {}
  void ShowPaneText(int, const std::string&) override {}
  void ShowProgress(int, int) override {}
  void EnableCommand(int, bool) override {}
  void ShowFields(const kavix::FieldTexts&) override {}
  void ResetColumnWidths() override {}
  void StartWorker(std::function<void()> work) override { work(); }
  void RunOnWindowThread(const std::function<void()>& call) override { call(); }
  void PostToWindowThread(std::function<void()> call) override { call(); }

  std::string archive;
  std::string table;
};

struct Candidate {
  std::string name;
  bool tableApart;
  bool described = false;
};

// The name that selects inputs carrying their own layout description.
constexpr const char* kDescribed = "DESCRIBED";

// Whether a long run was asked to keep to some layouts: KAVIX_FUZZ_LAYOUTS="ISO,CVM" names them
// (DESCRIBED: the inputs with a description).
bool Chosen(const std::string& name) {
  const char* only = std::getenv("KAVIX_FUZZ_LAYOUTS");
  if (!only || !*only) return true;
  const std::string list = std::string(",") + only + ",";
  return list.find("," + name + ",") != std::string::npos;
}

// One file name per name or extension that a detection rule knows.
const std::vector<Candidate>& Candidates() {
  static const std::vector<Candidate> candidates = [] {
    std::vector<Candidate> out;
    for (const kavix::Layout* layout : kavix::Layouts())
      if (Chosen(layout->name))
        for (const std::string& text : layout->detection.texts)
          out.push_back({layout->detection.byExtension ? std::string("FUZZ.") + text : text,
                         layout->KeepsTableApart()});
    // Last, so that the seeds of the built-in layouts keep their selector bytes.
    if (Chosen(kDescribed)) out.push_back({"DESCRIBED.BIN", false, true});
    return out;
  }();
  return candidates;
}

// The fuzzer's own folder; the archive lies two levels below it, so that an escape of a few ".."
// parts still lands where the check below sees it.
const fs::path& Root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "kavix-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

void Write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "kavix fuzz finding: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || Candidates().empty()) return 0;
  const Candidate& candidate = Candidates()[data[0] % Candidates().size()];
  ++data;
  --size;
  // A description read as `--layout` reads one; a text with a mistake ends the input. The
  // layout lives for this input alone, so a long run does not gather them.
  std::optional<kavix::DescribedLayout> described;
  if (candidate.described) {
    if (size < 2) return 0;
    const std::size_t textSize = (data[0] | std::size_t{data[1]} << 8) % (size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), textSize);
    kavix::DescriptionResult parsed = kavix::ParseLayoutDescription(text, "fuzz.toml");
    if (!parsed.description) return 0;
    described.emplace(std::move(*parsed.description));
    data += 2 + textSize;
    size -= 2 + textSize;
  }
  const kavix::Layout* chosen = described ? &described->Get() : nullptr;
  // Layouts with a table file take a slice for it: a 32-bit length, then that many bytes.
  std::size_t tableSize = 0;
  if (candidate.tableApart) {
    if (size < 4) return 0;
    tableSize = (data[0] | data[1] << 8 | data[2] << 16 | std::size_t{data[3]} << 24) % (size - 3);
    data += 4;
    size -= 4;
  }

  const fs::path root = Root();
  const fs::path home = root / "a" / "b";
  fs::remove_all(root / "a");
  fs::create_directories(home / "in");
  fs::create_directories(home / "copy");
  const std::string tableName = "TABLE.BIN";
  Write(home / "in" / candidate.name, data + tableSize, size - tableSize);
  if (candidate.tableApart) Write(home / "in" / tableName, data, tableSize);
  const std::string archiveBytes = Read(home / "in" / candidate.name);

  {
    FuzzWindow window;
    window.archive = (home / "in" / candidate.name).string();
    if (candidate.tableApart) window.table = (home / "in" / tableName).string();
    kavix::CExplorerDlg dlg(window);
    dlg.OnInitDialog();
    // A described layout reads the archive as File > Open With Layout... reads it.
    dlg.OpenArchivePath(window.archive, chosen);
    // Sorting is the same code for any number of rows: a few thousand show its faults, where
    // tens of thousands would only spend the run.
    if (dlg.Table().RowCount() > 0 && dlg.Table().RowCount() <= kRowsSorted)
      dlg.OnListColumnClick(kavix::kColStart);
    // Every row is listed, but only the first few are written out: thousands of files per input
    // would measure the file system, not the code.
    for (int row = kRowsWritten; row < dlg.Table().RowCount(); ++row)
      dlg.Table().SetChecked(row, false);
    dlg.OnExtract();
    dlg.OnRebuild();
    // A description chooses what a rebuild may do: both ways, and the verification of NEW-.
    if (chosen) {
      dlg.SetKeepPositions(!dlg.KeepPositions());
      dlg.OnRebuild();
      dlg.OnVerifyRebuilt();
    }
  }
  Require(Read(home / "in" / candidate.name) == archiveBytes, "the archive's bytes changed");

  // Relink writes the archive in place, so it runs on a copy.
  fs::copy_file(home / "in" / candidate.name, home / "copy" / candidate.name);
  if (candidate.tableApart) fs::copy_file(home / "in" / tableName, home / "copy" / tableName);
  {
    FuzzWindow window;
    window.archive = (home / "copy" / candidate.name).string();
    if (candidate.tableApart) window.table = (home / "copy" / tableName).string();
    kavix::CExplorerDlg dlg(window);
    dlg.OnInitDialog();
    // A described layout reads the archive as File > Open With Layout... reads it.
    dlg.OpenArchivePath(window.archive, chosen);
    if (dlg.Table().RowCount() >= 2) {
      dlg.Table().SetSelected(0, true);
      dlg.OnSelectMaster();
      dlg.Table().SetSelected(1, true);
      dlg.OnRelink();
    }
  }

  // Nothing may be written outside the two working folders.
  const std::string rootText = root.string() + "/";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    const std::string relative = path.substr(std::min(path.size(), rootText.size()));
    Require(relative == "a" || relative == "a/b" || relative.rfind("a/b/in", 0) == 0 ||
                relative.rfind("a/b/copy", 0) == 0,
            "a file was written outside the archive's folder");
  }
  return 0;
}
