#include "rebuild/replace_entries.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/output_file.h"
#include "readers/layout.h"
#include "readers/open_archive.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"

namespace kavix {

namespace {

// One archive whose entries are replaced: the outermost, or one inside it. Its rows take either a
// file named on the command line or the rebuilt bytes of an inner archive they hold.
struct Level {
  // The outermost archive, over the caller's rows.
  Level(const Archive& archive, const EntryList& shown) : session(archive), rows(shown) {}
  // An archive inside it, over its rows in the order listed.
  Level(InnerArchive&& opened, std::string path)
      : session(std::move(opened.session)),
        listed(std::move(opened.entries)),
        rows(listed),
        prefix(std::move(path)) {}
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  Archive session;
  EntryList listed;
  const EntryList& rows;
  std::string prefix;  // the path of this archive from the outermost one, "" for the outermost
  std::map<int, std::filesystem::path> files;
  std::map<int, std::unique_ptr<Level>> inner;
  // The rows by their path, made at the first look-up: a disc image may list many thousands.
  std::unordered_map<std::string, std::vector<int>> byPath;

  std::vector<int> Named(const std::string& text) {
    if (!text.empty() && text[0] == '#') return WholeFiles(RowsNamed(rows, text));
    if (byPath.empty())
      for (std::size_t i = 0; i < rows.Count(); ++i)
        byPath[EntryNamePath(rows, i)].push_back(static_cast<int>(i));
    const auto it = byPath.find(text);
    return it == byPath.end() ? std::vector<int>{} : it->second;
  }

  // A row of a file recorded in several extents stands for the whole file, as its path does: a
  // part written alone would leave the other parts' old bytes in the file.
  std::vector<int> WholeFiles(std::vector<int> named) const {
    if (named.size() != 1) return named;
    const auto* parts = rows.Extents(static_cast<std::size_t>(named[0])).get();
    if (!parts) return named;
    named.clear();
    for (std::size_t i = 0; i < rows.Count(); ++i)
      if (rows.Extents(i).get() == parts) named.push_back(static_cast<int>(i));
    return named;
  }
};

std::string Joined(const std::string& prefix, const std::string& path) {
  return prefix.empty() ? path : prefix + "/" + path;
}

class Resolver {
 public:
  explicit Resolver(OperationReport& report) : report_(report) {}

  // Finds the rows `text` names in `level`, through inner archives; false after its message.
  bool Place(Level& level, const std::string& text, const Replacement& replacement) {
    // The longest leading part that names an entry is the entry, or an archive inside this one.
    const auto [end, rows] = LongestNamedHead(
        text, [&](std::string_view head) { return level.Named(std::string(head)); });
    if (end > 0 && end == text.size()) {
      for (int row : rows) {
        if (level.inner.count(row) != 0 || level.files.count(row) != 0) {
          report_.Message(replacement.entry + " is replaced twice.");
          return false;
        }
        level.files[row] = replacement.file;
      }
      return true;
    }
    if (end > 0)
      return PlaceInside(level, rows.front(), text.substr(0, end), text.substr(end + 1),
                         replacement);
    report_.Message(replacement.entry + " names no entry of " + level.session.bareName + ".");
    return false;
  }

 private:
  // Places `rest` inside the archive that row `row` (named `head`) of `level` holds.
  bool PlaceInside(Level& level, int row, const std::string& head, const std::string& rest,
                   const Replacement& replacement) {
    if (level.files.count(row) != 0) {
      report_.Message(replacement.entry + ": " + Joined(level.prefix, head) +
                      " is replaced as a whole as well.");
      return false;
    }
    auto& inner = level.inner[row];
    if (!inner) {
      const Entry entry = level.rows[static_cast<std::size_t>(row)];
      const std::string innerPath = EntryNamePath(entry);
      std::string message;
      auto opened = OpenInnerArchive(level.session, entry, innerPath, false, message);
      if (!opened) {
        level.inner.erase(row);
        report_.Message(message);
        return false;
      }
      inner = std::make_unique<Level>(std::move(*opened), Joined(level.prefix, innerPath));
    }
    return Place(*inner, rest, replacement);
  }

  OperationReport& report_;
};

// Every inner archive below `level` by the name its list of moved entries takes; false, after
// its message, when two share a name, as their lists would.
bool CollectInnerNames(const Level& level, std::map<std::string, std::string>& names,
                       OperationReport& report) {
  for (const auto& [row, inner] : level.inner) {
    const std::string name = inner->session.MovedListName();
    if (!names.emplace(name, inner->prefix).second) {
      report.Message(names[name] + " and " + inner->prefix + " would both list their moved " +
                     "entries in " + name + "; replace inside one of them at a time.");
      return false;
    }
    if (!CollectInnerNames(*inner, names, report)) return false;
  }
  return true;
}

// False, after its message, when a file to read is one this replace writes: NEW-, its logs, the
// moved lists or the table file's NEW- copy, as it stands from an earlier run.
bool ReadsNoOutput(const Archive& session, const std::map<std::string, std::string>& inner,
                   const std::vector<Replacement>& replacements, OperationReport& report) {
  std::vector<std::filesystem::path> outputs = {session.PathOf(session.RebuiltName()),
                                                session.PathOf(session.ReindexLogName()),
                                                session.PathOf(session.MovedListName())};
  if (session.layout && session.layout->KeepsTableApart())
    outputs.push_back(session.tableFolder / ("NEW-" + session.tableFileName));
  for (const auto& named : inner) outputs.push_back(session.PathOf(named.first));
  bool none = true;
  for (const Replacement& replacement : replacements) {
    const auto read = IdOf(replacement.file);
    for (const auto& output : outputs)
      if (read && read == IdAt(output)) {
        // Named by another name (a link, another folder), it is said which output it is.
        const std::string given = replacement.file.string();
        report.Message(
            given +
            (replacement.file.filename() == output.filename()
                 ? " is an output of this command"
                 : " is " + output.filename().string() + ", an output of this command,") +
            " and cannot replace " + replacement.entry + ".");
        none = false;
      }
  }
  return none;
}

class Builder {
 public:
  Builder(OperationReport& report, ReplaceResult& result) : report_(report), result_(result) {}

  // Rebuilds `level` keeping positions: into `into` for an inner archive, under its names for
  // the outermost. False after its message.
  bool Build(const Level& level, OutputFile* into, bool dryRun) {
    std::map<int, const File*> sources;
    // The rebuilt inner archives, each an unnamed temporary file until it is copied in.
    std::vector<std::unique_ptr<OutputFile>> built;
    for (const auto& [row, inner] : level.inner) {
      built.push_back(std::make_unique<OutputFile>());
      if (!Build(*inner, built.back().get(), false)) return false;
      sources[row] = &built.back()->file();
    }
    std::vector<File> opened;
    opened.reserve(level.files.size());
    for (const auto& [row, path] : level.files) {
      opened.push_back(File::OpenRead(path));
      if (!opened.back().IsOpen()) {
        report_.Message("Error Opening " + path.string() + ": " +
                        FailureReason(opened.back().Error()));
        return false;
      }
      sources[row] = &opened.back();
    }
    EntryList rows = level.rows.Copy();
    for (std::size_t i = 0; i < rows.Count(); ++i) rows.SetChecked(i, false);
    for (const auto& source : sources)
      rows.SetChecked(static_cast<std::size_t>(source.first), true);

    if (const MemberContents* contents = ContentsOf(level.session))
      return BuildFromContents(level, *contents, rows, sources, into, dryRun);
    KeepPositionsRequest request;
    request.files = sources;
    request.into = into;
    request.dryRun = dryRun;
    if (!into) request.movedLists = std::move(movedLists_);
    const RebuildResult rebuilt = RebuildInPlace(level.session, rows, report_, &request);
    if (!rebuilt.completed) return false;
    Written(level, rows, sources, rebuilt);
    if (into) movedLists_.emplace_back(level.session.MovedListName(), MovedReport(rebuilt.moved));
    return true;
  }

  // A ZIP whose members are their contents: each replaced member's file becomes a fresh local
  // record and the directory is written anew, as a rebuild does, every other member's record
  // carried over as it is.
  bool BuildFromContents(const Level& level, const MemberContents& contents, const EntryList& rows,
                         const std::map<int, const File*>& sources, OutputFile* into, bool dryRun) {
    const std::string& name = level.session.bareName;
    if (into || !level.inner.empty()) {
      report_.Message("Members of " + name + " are replaced only in a ZIP opened from its own " +
                      "file, with no archive inside it replaced as well.");
      return false;
    }
    if (dryRun) {
      report_.Message("A dry run cannot tell where the members of " + name +
                      " would lie: " + "each new record's length is known once it is compressed.");
      return false;
    }
    BinaryReader archive;
    if (!archive.Open(level.session.ArchiveSource())) {
      report_.Message("Error Opening " + name + ": " + FailureReason(archive.Error()));
      return false;
    }
    for (const auto& source : sources)
      if (const auto why =
              contents.notHeld(archive, rows[static_cast<std::size_t>(source.first)])) {
        report_.Message(
            Joined(level.prefix, EntryNamePath(rows, static_cast<std::size_t>(source.first))) +
            " cannot be replaced: " + *why + ".");
        return false;
      }
    const RebuildResult rebuilt = RebuildArchive(level.session, rows, report_, &sources);
    if (!rebuilt.completed) return false;
    Written(level, rows, sources, rebuilt);
    return true;
  }

  // The rows written, in the order of the rows, as the rebuild lists them.
  void Written(const Level& level, const EntryList& rows, const std::map<int, const File*>& sources,
               const RebuildResult& rebuilt) {
    std::size_t k = 0;
    for (const auto& source : sources) {
      if (k >= rebuilt.written.size()) break;
      const MovedEntry& w = rebuilt.written[k++];
      result_.entries.push_back(
          {Joined(level.prefix, EntryNamePath(rows, static_cast<std::size_t>(source.first))),
           w.oldStart, w.newStart, w.oldSize, w.newSize});
    }
  }

 private:
  OperationReport& report_;
  ReplaceResult& result_;
  std::vector<std::pair<std::string, std::string>> movedLists_;
};

}  // namespace

std::optional<std::vector<Replacement>> ReplacementsFrom(const std::filesystem::path& folder,
                                                         OperationReport& report) {
  namespace fs = std::filesystem;
  std::vector<Replacement> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    report.Message("Error Opening " + folder.string() + ": not a folder");
    return std::nullopt;
  }
  // Links to folders are not followed: the mod folder's own tree names the entries. Each one is
  // said, as its files would replace nothing.
  bool linkedFolders = false;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) {
      if (it->is_symlink(ec)) {
        report.Message(it->path().string() +
                       " is a symbolic link to a folder, which is not followed: its files replace "
                       "no entry.");
        linkedFolders = true;
      }
      continue;
    }
    const fs::path relative = it->path().lexically_relative(folder);
    found.push_back({relative.generic_string(), it->path()});
  }
  if (ec) {
    report.Message("Error Opening " + folder.string() + ": " + ec.message());
    return std::nullopt;
  }
  if (linkedFolders) return std::nullopt;
  std::sort(found.begin(), found.end(),
            [](const Replacement& a, const Replacement& b) { return a.entry < b.entry; });
  if (found.empty()) {
    report.Message(folder.string() + " holds no files.", MessageIcon::kExclamation);
    return std::nullopt;
  }
  return found;
}

ReplaceResult ReplaceEntries(const Archive& session, const EntryList& rows,
                             const std::vector<Replacement>& replacements, bool dryRun,
                             OperationReport& report) {
  ReplaceResult result;
  if (replacements.empty()) {
    report.Message("No entries to replace were named.", MessageIcon::kExclamation);
    return result;
  }
  Level top(session, rows);
  // Every name is looked up before anything is written; each one that names no entry is said.
  Resolver resolver(report);
  bool resolved = true;
  for (const Replacement& replacement : replacements)
    if (!resolver.Place(top, replacement.entry, replacement)) resolved = false;
  if (!resolved) return result;
  std::map<std::string, std::string> innerNames;
  if (!CollectInnerNames(top, innerNames, report)) return result;
  if (innerNames.count(session.MovedListName()) != 0) {
    report.Message("An archive inside " + session.bareName + " has its name; its moved entries " +
                   "would be listed in " + session.MovedListName() + " as well.");
    return result;
  }
  if (!ReadsNoOutput(session, innerNames, replacements, report)) return result;
  Builder builder(report, result);
  result.completed = builder.Build(top, nullptr, dryRun);
  if (!result.completed && report.CancelSeen()) {
    result.cancelled = true;
    report.Notice(RebuildCancelledText(session, "Replace"));
  }
  return result;
}

}  // namespace kavix
