#include "ui/cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>

#include "core/archive.h"
#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/entry_table.h"
#include "core/hex.h"
#include "core/name_encoding.h"
#include "core/zisofs.h"
#include "extract/extract_entries.h"
#include "extract/read_entry.h"
#include "readers/layout.h"
#include "readers/layout_registry.h"
#include "readers/layout_sources.h"
#include "readers/list_archive.h"
#include "readers/open_archive.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/replace_entries.h"
#include "rebuild/verify_rebuilt.h"
#include "relink/relink.h"
#include "ui/cli/console_report.h"

namespace kavix {

namespace {

constexpr int kUsageError = 2;

struct Options {
  std::string archive;
  std::string table;
  std::string layoutFile;          // --layout: a description file
  const Layout* layout = nullptr;  // ... and the layout it describes
  std::string sort;
  std::string rows;
  int master = 0;
  bool json = false;
  bool rowsGiven = false;  // "--rows ''" is a usage error, not "every row"
  bool header = false;
  bool toStdout = false;
  bool keepPositions = false;
  bool isoNames = false;
  bool records = false;   // ZIP members are their local records
  bool contents = false;  // ... or their contents, whatever the archive's shape
  NameEncoding names = NameEncoding::kAuto;
  std::string inside;                 // list, extract: the archive inside ARCHIVE to work on
  std::vector<std::string> replaced;  // replace: ENTRY FILE pairs
  std::string from;                   // replace: a folder of files named after entries
  bool dryRun = false;
  bool overwrite = false;     // extract: files that differ from their entries are overwritten
  bool skipExisting = false;  // extract: ... or kept
  std::string to;             // extract: the folder that takes the place of @<archive>
};

std::optional<int> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    parts.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) return parts;
    begin = comma + 1;
  }
}

// JSON as scripts read it, indented by two. Names are bytes in the archive's code page; bytes
// that are not UTF-8 are replaced.
std::string JsonText(const nlohmann::ordered_json& json) {
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Text for stdout gathered in chunks of about 64 KiB, each written at once: a listing of many
// rows prints its eight short columns a row without growing a string piece by piece.
class StdoutChunks {
 public:
  StdoutChunks() : chunk_(kChunk + kRoom, '\0') {}
  StdoutChunks(const StdoutChunks&) = delete;
  StdoutChunks& operator=(const StdoutChunks&) = delete;
  ~StdoutChunks() { Flush(); }

  void Put(char c) {
    if (used_ >= kChunk) Flush();
    chunk_[used_++] = c;
  }
  void Put(std::string_view text) {
    if (text.empty()) return;  // an empty view may point nowhere
    if (used_ + text.size() > chunk_.size()) {
      Flush();
      if (text.size() > chunk_.size()) chunk_.resize(text.size());
    }
    std::memcpy(chunk_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // The text with each control character written as "?", so that a row stays one line.
  void PutPrintable(std::string_view text) {
    Put(text);
    MakePrintable(chunk_.data() + used_ - text.size(), text.size());
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr std::size_t kRoom = 4 * 1024;  // a row's texts mostly fit past the chunk
  void Flush() {
    std::fwrite(chunk_.data(), 1, used_, stdout);
    used_ = 0;
  }
  std::string chunk_;
  std::size_t used_ = 0;
};

// Bytes as upper-case hexadecimal digits, two a byte.
std::string BytesHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

void PrintRows(const EntryTable& table, bool json, bool header) {
  if (json) {
    // The column texts in the column order, then the same values as numbers.
    static const char* const kKeys[kColumnCount] = {"number",  "file_name", "start_hex", "size_hex",
                                                    "pos_hex", "size_text", "status",    "type"};
    // Written one row at a time, as a two-space-indented array would print them: a document
    // of the whole table would take many times the rows' own memory.
    std::string out = table.RowCount() == 0 ? "[]" : "[\n";
    const NameEncoding encoding = table.Entries().NameEncodingUsed();
    for (int r = 0; r < table.RowCount(); ++r) {
      nlohmann::ordered_json row;
      const EntryList& entries = table.Entries();
      const auto i = static_cast<std::size_t>(r);
      for (int c = 0; c < kColumnCount; ++c) row[kKeys[c]] = entries.Text(i, c);
      row["start"] = entries.Start(i);
      row["size"] = entries.Size(i);
      row["pos"] = entries.Pos(i);
      // Where extraction writes the entry, inside the extraction folder.
      EntryList::TextBuffer buffer;
      std::string joined;
      row["path"] = EntryRelativePath(entries.PathText(i, buffer, joined));
      row["name_encoding"] = NameEncodingName(encoding);
      // A name that does not decode is shown with %XX in its text; its bytes say what it is.
      if (entries.NameUndecoded(i)) row["name_hex"] = BytesHex(entries.Name(i, buffer));
      const std::string text = JsonText(row);
      out += r == 0 ? "  " : ",\n  ";
      for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";  // one level deeper, inside the array
      }
      if (out.size() >= 64 * 1024) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    out += table.RowCount() == 0 ? "\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return;
  }
  StdoutChunks out;
  if (header) {
    for (int c = 0; c < kColumnCount; ++c) {
      if (c > 0) out.Put('\t');
      out.Put(kColumns[static_cast<std::size_t>(c)].header);
    }
    out.Put('\n');
  }
  const EntryList& entries = table.Entries();
  EntryList::TextBuffer buffer;
  for (std::size_t i = 0; i < entries.Count(); ++i) {
    for (int c = 0; c < kColumnCount; ++c) {
      if (c > 0) out.Put('\t');
      // Only names and types come from the archive; the other columns are made here.
      if (c == kColName || c == kColType)
        out.PutPrintable(entries.TextView(i, c, buffer));
      else
        out.Put(entries.TextView(i, c, buffer));
    }
    out.Put('\n');
  }
}

// The entries a rebuild keeping positions moved, as "Moved-<archive>.txt" lists them.
void PrintMoved(const std::vector<MovedEntry>& moved) {
  auto entries = nlohmann::ordered_json::array();
  for (const MovedEntry& m : moved) {
    nlohmann::ordered_json entry;
    entry["old_start"] = m.oldStart;
    entry["new_start"] = m.newStart;
    entry["old_size"] = m.oldSize;
    entry["new_size"] = m.newSize;
    entry["file_name"] = m.name;
    entries.push_back(std::move(entry));
  }
  std::cout << JsonText(entries) << '\n';
}

// One line per replaced entry, kept at its start or moved, with its old and new start; for a dry
// run, what would become of it.
void PrintReplaced(const ReplaceResult& result, bool json, bool dryRun) {
  if (json) {
    auto entries = nlohmann::ordered_json::array();
    for (const ReplacedEntry& e : result.entries) {
      nlohmann::ordered_json entry;
      entry["path"] = e.path;
      entry["action"] = e.Moved() ? "moved" : "kept";
      entry["old_start"] = e.oldStart;
      entry["new_start"] = e.newStart;
      entry["old_size"] = e.oldSize;
      entry["new_size"] = e.newSize;
      entries.push_back(std::move(entry));
    }
    std::cout << JsonText(entries) << '\n';
    return;
  }
  std::string out;
  for (const ReplacedEntry& e : result.entries) {
    out += dryRun ? (e.Moved() ? "would move " : "would keep ") : (e.Moved() ? "moved " : "kept ");
    out += HexText(e.oldStart) + " -> " + HexText(e.newStart) + " ";
    AppendPrintable(out, e.path);
    out += '\n';
  }
  if (dryRun) out += "Dry run: nothing was written.\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int Usage(const std::string& text) {
  std::cerr << "kavix: " << text << '\n';
  return kUsageError;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes one entry's bytes to stdout and nothing else there, as `unzip -p` does. Only the bytes
// the archive holds are written; an entry that reaches past its end says so.
int EntryToStdout(const Archive& session, const EntryTable& table, int row, ConsoleReport& report) {
  const Entry entry = table.Row(row);
  const std::string& name = entry.name;
  // As extraction writes it: a member's contents, a zisofs file uncompressed, every extent.
  bool written = true;
  const EntryRead read = ReadEntry(session, entry, [&](const unsigned char* data, std::size_t n) {
    return written = WriteAll(STDOUT_FILENO, reinterpret_cast<const char*>(data), n);
  });
  if (!written) {
    report.Message("Error writing " + name + " to stdout");
    return 1;
  }
  if (read.result != ContentsRead::kDone) {
    if (ContentsOf(session) && !entry.noFile)
      report.Message(Printable(EntryNameText(entry)) + " was not extracted: " + read.why);
    else if (entry.zisofs)
      report.Message(name + " holds damaged compressed (zisofs) data.");
    else if (entry.noFile)
      report.Message(name + ": " + read.why);
    else
      report.Message(read.why.rfind("Error Opening", 0) == 0 ? "Error Opening file"
                                                             : "Error reading " + name);
    return 1;
  }
  if (read.cut) {
    report.Message(name + " reaches past the end of " + session.bareName +
                       "; only the bytes it holds were written.",
                   MessageIcon::kExclamation);
    return 1;
  }
  return 0;
}

// Checks exactly the rows of `ranges` (1-based) and leaves the others unchecked, or selects
// them when `select`. False, changing nothing, when a range reaches past the table. Overlapping
// ranges are merged first, so each row is marked once however the list repeats itself.
bool MarkRows(EntryTable& table, std::vector<RowRange> ranges, bool select) {
  for (const RowRange& range : ranges)
    if (range.first < 1 || range.last < range.first || range.last > table.RowCount()) return false;
  std::sort(ranges.begin(), ranges.end(),
            [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
  std::vector<RowRange> merged;
  for (const RowRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, range.last);
    else
      merged.push_back(range);
  }
  const auto mark = [&](int row, bool on) {
    if (select)
      table.SetSelected(row, on);
    else
      table.SetChecked(row, on);
  };
  int row = 0;
  for (const RowRange& range : merged) {
    for (; row < range.first - 1; ++row) mark(row, false);
    for (; row < range.last; ++row) mark(row, true);
  }
  for (; row < table.RowCount(); ++row) mark(row, false);
  return true;
}

// The archive's open session and its table, as the window would hold them once it opened
// ARCHIVE: the layout detected, the table file of --table checked, the rows listed.
struct HeldArchive {
  Archive session;
  EntryTable table;
  // A layout that keeps its table apart was named no table file.
  bool tableFileMissing = false;
};

// "SLPS_028.61" of the table-file filter "Table File (SLPS_028.61)|SLPS_028.61|".
std::string TableFileWhich(const std::string& filter) {
  const std::string shown = filter.substr(0, filter.find('|'));
  const auto open = shown.find('(');
  const auto close = shown.rfind(')');
  return open != std::string::npos && close != std::string::npos && open < close
             ? shown.substr(open + 1, close - open - 1)
             : shown;
}

void Open(HeldArchive& opened, const Options& o, ListingUse use, ConsoleReport& report) {
  Archive opening;
  opening.isoNames = o.isoNames;
  opening.memberForm = o.records    ? MemberForm::kRecords
                       : o.contents ? MemberForm::kContents
                                    : MemberForm::kDefault;
  opening.nameEncoding = o.names;
  opening.chosenLayout = o.layout;
  SetArchiveFile(opening, o.archive);
  // The table file is the one --table names; there is nobody to ask.
  const auto tableFile = [&](Archive& session, const Layout& layout) {
    if (o.table.empty()) {
      const std::string archive = std::filesystem::path(o.archive).filename().string();
      report.Message(archive + " keeps its table in a table file (" +
                     TableFileWhich(layout.tableFileFilter) + "): name it with --table FILE");
      opened.tableFileMissing = true;
      return false;
    }
    const std::filesystem::path path = std::filesystem::absolute(o.table);
    session.tableFolder = path.parent_path();
    session.tableFileName = path.filename().string();
    return true;
  };
  OpenedArchive result = OpenArchive(std::move(opening), tableFile, use);
  opened.session = std::move(result.session);
  opened.table.Assign(std::move(result.listing.entries));
  if (!result.message.empty()) report.Message(result.message);
  report.Notice(result.listing.notice);
}

// Runs an operation; a failure it could not report itself ends it with a message, as in the
// window.
template <class Operation>
void RunOperation(ConsoleReport& report, Operation&& operation) {
  try {
    operation();
  } catch (const std::bad_alloc&) {
    report.Message("Out of memory: the operation was stopped.");
  } catch (const std::exception& e) {
    report.Message(std::string("The operation was stopped: ") + e.what());
  }
}

int Run(const std::string& command, const Options& o) {
  std::vector<int> clicks;
  if (!o.sort.empty()) {
    for (const auto& part : SplitCommas(o.sort)) {
      const auto column = ParseNumber(part);
      if (!column || *column > 7) return Usage("--sort takes column numbers 0 to 7: " + o.sort);
      clicks.push_back(*column);
    }
  }
  std::optional<std::vector<RowRange>> rows;
  if (o.rowsGiven) {
    rows = ParseRowList(o.rows);
    if (!rows) return Usage("--rows takes a list such as 1,3,5-9: '" + o.rows + "'");
  }
  if (o.archive.empty()) return Usage("ARCHIVE names no file");
  if (o.toStdout && (!rows || rows->size() != 1 || rows->front().first != rows->front().last))
    return Usage("--stdout writes one entry: give its row as --rows N");
  if (command == "replace") {
    if (o.replaced.size() % 2 != 0)
      return Usage("replace takes ENTRY FILE pairs: '" + o.replaced.back() + "' names no file");
    if (o.replaced.empty() && o.from.empty())
      return Usage("replace needs ENTRY FILE pairs or --from FOLDER");
  }

  ConsoleReport report;
  HeldArchive opened;
  // Working inside an archive lists the outer one only to find the inner one: no index of it.
  // A dry run writes nothing at all, its index neither.
  // The rows of a plain listing are only printed, and the files they would take are not shown.
  const bool onlyPrinted = command == "list" && !o.json && o.inside.empty();
  Open(opened, o, {.indexLog = o.inside.empty() && !o.dryRun, .paths = !onlyPrinted}, report);
  const Archive& session = opened.session;
  // Without its table file a layout that keeps its table apart has nothing to work on: none was
  // named, or the one named was refused (the archive itself). Either has been reported.
  const Layout* layout = session.layout;
  if (opened.tableFileMissing ||
      (layout && layout->KeepsTableApart() && session.tableFileName.empty()))
    return 1;
  // An archive that could not be opened, or that no reader takes, has been reported once; the
  // other commands have nothing to work on (list still prints its empty table).
  if (!layout && command != "list") return 1;
  EntryTable& table = opened.table;
  if (!o.inside.empty() && layout) {
    std::string message;
    auto inner = OpenArchiveAt(session, table.Entries(), o.inside, true, message);
    if (!inner) {
      report.Message(message);
      return 1;
    }
    report.Notice(inner->notice);
    opened.session = std::move(inner->session);
    table.Assign(std::move(inner->entries));
  }
  // Each click sorts by its column, ascending, or descending when it repeats the click before.
  int sortColumn = -1;
  bool ascending = true;
  for (int column : clicks) {
    ascending = column == sortColumn ? !ascending : true;
    sortColumn = column;
    if (table.RowCount() > 1) table.Sort(column, ascending, 0, table.RowCount() - 1);
  }

  if (command == "list") {
    PrintRows(table, o.json, o.header);
  } else if (command == "replace") {
    std::vector<Replacement> replacements;
    for (std::size_t k = 0; k + 1 < o.replaced.size(); k += 2)
      replacements.push_back({o.replaced[k], o.replaced[k + 1]});
    if (!o.from.empty()) {
      const auto found = ReplacementsFrom(o.from, report);
      if (!found) return 1;
      replacements.insert(replacements.end(), found->begin(), found->end());
    }
    ReplaceResult result;
    RunOperation(report, [&] {
      result = ReplaceEntries(session, table.Entries(), replacements, o.dryRun, report);
    });
    if (result.completed && !report.MessageShown()) PrintReplaced(result, o.json, o.dryRun);
  } else if (command == "verify") {
    // After a rebuild of some rows, only those rows' entries are looked for in the folder;
    // without --rows, every entry's.
    if (rows && !MarkRows(table, *rows, false))
      return Usage("--rows names a row the table does not have");
    const EntryList everyRow;
    const VerifyReport verified = VerifyRebuilt(session, rows ? table.Entries() : everyRow);
    if (!verified.error.empty()) {
      report.Message(verified.error);
      return 1;
    }
    std::string out;
    for (const std::string& line : verified.lines) out += line + '\n';
    out += verified.Summary(session.RebuiltName()) + '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!verified.foundByRawName.empty()) report.Notice(RawNamePathNotice(verified.foundByRawName));
    return verified.Passed() ? 0 : 1;
  } else if (o.toStdout) {
    const int row = rows->front().first;
    if (row > table.RowCount()) return Usage("--rows names a row the table does not have");
    const int status = EntryToStdout(session, table, row - 1, report);
    return report.MessageShown() ? 1 : status;
  } else if (command == "relink") {
    if (!MarkRows(table, {{o.master, o.master}}, true))
      return Usage("--master is not a row of the table");
    const Entry master = table.Row(o.master - 1);
    if (!MarkRows(table, *rows, true)) return Usage("--rows names a row the table does not have");
    std::vector<int> highlighted;
    for (int row = table.NextSelected(-1); row >= 0; row = table.NextSelected(row))
      highlighted.push_back(row);
    RelinkEntries(opened.session, table.Entries(), highlighted,
                  {master.name, master.start, master.size}, report);
  } else {
    if (rows && !MarkRows(table, *rows, false))
      return Usage("--rows names a row the table does not have");
    const EntryList& entries = table.Entries();
    if (command == "extract") {
      const ExistingFiles existing = o.overwrite      ? ExistingFiles::kOverwrite
                                     : o.skipExisting ? ExistingFiles::kSkip
                                                      : ExistingFiles::kAsk;
      RunOperation(report, [&] { ExtractEntries(session, entries, report, existing, o.to); });
    } else {
      RebuildResult result;
      RunOperation(report, [&] {
        result = o.keepPositions ? RebuildInPlace(session, entries, report)
                                 : RebuildArchive(session, entries, report);
      });
      if (o.json && !report.MessageShown()) PrintMoved(result.moved);
    }
  }
  return report.MessageShown() ? 1 : 0;
}

}  // namespace

std::optional<std::vector<RowRange>> ParseRowList(const std::string& text) {
  std::vector<RowRange> ranges;
  for (const auto& part : SplitCommas(text)) {
    const std::size_t dash = part.find('-');
    const auto first = ParseNumber(part.substr(0, dash));
    const auto last = dash == std::string::npos ? first : ParseNumber(part.substr(dash + 1));
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    ranges.push_back({*first, *last});
  }
  return ranges;
}

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "Kavix Explorer: list, extract, rebuild, relink and replace entries of game "
      "archives and disc images.",
      "kavix"};
  app.require_subcommand(1);
  app.set_version_flag("--version", kProgramTitle);
  Options o;
  std::string nameEncoding = "auto";
  // ARCHIVE, its table file, --iso-names, --records, --contents and --names, which every command
  // takes.
  const auto archive = [&o, &nameEncoding](CLI::App* sub, const char* what) {
    sub->add_option("ARCHIVE", o.archive, what)->required();
    sub->add_option("--table", o.table, "the table file (CDDATA.PCK, PART1.PAK, DVDIMAGE.DAT)");
    sub->add_option("--layout", o.layoutFile,
                    "read ARCHIVE with the layout this description file describes, whatever its "
                    "name (see docs/layouts.md)")
        ->type_name("FILE");
    sub->add_flag("--iso-names", o.isoNames,
                  "disc images: keep the ISO 9660 names in paths, not Rock Ridge or Joliet names");
    auto* records = sub->add_flag(
        "--records", o.records,
        "ZIP archives: each entry is its local record as stored (the default for the game's own "
        "shape)");
    sub->add_flag("--contents", o.contents,
                  "ZIP archives: each entry is its member's contents (the default for any other "
                  "ZIP)")
        ->excludes(records);
    sub->add_option(
        "--names", nameEncoding,
        "the encoding of the archive's names: " + NameEncodingList() + " (default: auto)");
  };
  const auto common = [&o, &archive](CLI::App* sub) {
    archive(sub, "the archive or disc image");
    sub->add_option("--sort", o.sort, "header clicks, a comma list of column numbers 0-7");
  };
  const auto inside = [&o](CLI::App* sub) {
    sub->add_option("--inside", o.inside,
                    "work on the archive inside ARCHIVE at this path (as list --json shows it), "
                    "at any depth: DATA/VOICE.AFS");
  };
  // Only the command asked for is set up, or all of them for the program's own help: setting up
  // every command's options costs a listing of a small archive a noticeable share of its time.
  const std::string asked = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
  const auto wanted = [&asked](const char* name) { return asked.empty() || asked == name; };
  std::vector<CLI::App*> takeRows;  // the commands whose --rows, when given, checks rows
  CLI::App* extractCommand = nullptr;
  if (wanted("list")) {
    auto* list = app.add_subcommand("list", "list the entries, one TAB-separated line per row");
    common(list);
    auto* json = list->add_flag("--json", o.json, "print the rows as a JSON array");
    list->add_flag("--header", o.header, "print the column names as a first line")->excludes(json);
    inside(list);
  }
  if (wanted("extract")) {
    auto* extract = app.add_subcommand("extract", "extract the checked entries into @<archive>");
    extractCommand = extract;
    common(extract);
    inside(extract);
    extract->add_option("--rows", o.rows, "1-based rows to check, e.g. 1,3,5-9 (default: all)");
    auto* toStdout = extract->add_flag(
        "--stdout", o.toStdout, "write the one entry of --rows N to stdout instead of @<archive>");
    extract
        ->add_option("--to", o.to,
                     "write the entries under their paths into FOLDER (made when missing) "
                     "instead of @<archive>")
        ->type_name("FOLDER")
        ->excludes(toStdout);
    auto* overwrite = extract->add_flag(
        "--overwrite", o.overwrite,
        "overwrite files in @<archive> (or FOLDER) that differ from their entries (edits); "
        "without this "
        "or --skip-existing such files are a refusal");
    extract
        ->add_flag("--skip-existing", o.skipExisting,
                   "keep files in @<archive> that differ from their entries")
        ->excludes(overwrite)
        ->excludes(toStdout);
    overwrite->excludes(toStdout);
    takeRows.push_back(extract);
  }
  if (wanted("rebuild")) {
    auto* rebuild = app.add_subcommand("rebuild", "rebuild NEW-<archive> from @<archive>");
    common(rebuild);
    rebuild->add_option("--rows", o.rows, "1-based rows to check, e.g. 1,3,5-9 (default: all)");
    auto* keep = rebuild->add_flag("--keep-positions", o.keepPositions,
                                   "keep every entry at its start unless it outgrew its room; "
                                   "list moved ones in Moved-<archive>.txt");
    rebuild->add_flag("--json", o.json, "print the moved entries as a JSON array")->needs(keep);
    takeRows.push_back(rebuild);
  }
  if (wanted("verify")) {
    auto* verify = app.add_subcommand(
        "verify", "compare NEW-<archive>'s entries with the files of @<archive>");
    archive(verify, "the archive or disc image that was rebuilt");
    verify->add_option("--rows", o.rows,
                       "1-based rows that were rebuilt, in the order listed, e.g. 1,3,5-9 "
                       "(default: all)");
    takeRows.push_back(verify);
  }
  if (wanted("relink")) {
    auto* relink =
        app.add_subcommand("relink", "point the given rows' records at the master's data");
    common(relink);
    relink->add_option("--master", o.master, "1-based row of the master entry")->required();
    relink->add_option("--rows", o.rows, "1-based rows to relink, e.g. 1,3,5-9")->required();
    takeRows.push_back(relink);
  }
  if (wanted("replace")) {
    auto* replace = app.add_subcommand(
        "replace",
        "replace entries (also inside inner archives) by files, every other entry keeping its "
        "start; writes NEW-<archive> and Moved-<archive>.txt");
    archive(replace, "the archive or disc image");
    replace->add_option("ENTRY FILE", o.replaced,
                        "pairs of an entry's path as list --json shows it (through inner "
                        "archives: DATA/VOICE.AFS/SE/TITLE.ADX), or #N for row N, and the file "
                        "it takes");
    replace->add_option("--from", o.from,
                        "replace every entry that a file under this folder names by its path");
    replace->add_flag("--dry-run", o.dryRun, "print what would be kept and moved; write nothing");
    replace->add_flag("--json", o.json, "print the replaced entries as a JSON array");
  }
  if (wanted("layouts"))
    app.add_subcommand("layouts",
                       "list every layout Kavix reads, one per line, with where it comes from");
  // A misspelt command is named, rather than taken for a stray argument.
  if (!asked.empty()) {
    const auto known =
        app.get_subcommands([&asked](CLI::App* sub) { return sub->check_name(asked); });
    if (known.empty()) return Usage("unknown command '" + asked + "'; see kavix --help");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  for (auto* sub : takeRows)
    if (sub->parsed() && sub->count("--rows") > 0) o.rowsGiven = true;
  // "--to ''" would quietly mean @<archive>.
  if (extractCommand && extractCommand->parsed() && extractCommand->count("--to") > 0 &&
      o.to.empty())
    return Usage("--to names no folder");
  if (const auto names = ParseNameEncoding(nameEncoding))
    o.names = *names;
  else
    return Usage("--names takes one of " + NameEncodingList() + ": '" + nameEncoding + "'");
  // A broken description of the user's is reported, and the layouts it does not claim work on.
  for (const std::string& problem : UserLayoutProblems()) std::cerr << "kavix: " << problem << '\n';
  const std::string command = app.get_subcommands().front()->get_name();
  if (command == "layouts") {
    for (const KnownLayout& known : AllLayouts())
      std::cout << known.layout->name << '\t' << known.origin << '\n';
    return 0;
  }
  if (!o.layoutFile.empty()) {
    std::string error;
    o.layout = LoadLayoutFile(o.layoutFile, error);
    if (!o.layout) {
      std::cerr << "kavix: " << error << '\n';
      return 1;
    }
  }
  // A table too large for the memory at hand, or any other failure the command did not report
  // itself, ends the command with its reason rather than an abort.
  try {
    return Run(app.get_subcommands().front()->get_name(), o);
  } catch (const std::bad_alloc&) {
    std::cerr << "kavix: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "kavix: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace kavix
