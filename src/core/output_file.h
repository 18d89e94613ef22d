// Outputs that replace, never follow. Every output is written to a temporary file in its own
// folder and renamed over its name once complete: a symbolic or hard link at that name is
// replaced, never written through, and a failed or interrupted operation leaves nothing
// half-written under the final name. Inside the extraction folder, folders and files are opened
// relative to the folder and no symbolic link is followed, so no entry reaches outside it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace kavix {

// The identity of the file at `path` (links followed, as the file was opened by that path).
std::optional<FileId> IdOf(const std::filesystem::path& path);
// The identity of what stands at `path` itself, a link not followed: what an output of that name
// replaces.
std::optional<FileId> IdAt(const std::filesystem::path& path);

// An open folder; names below it are resolved from its descriptor.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();

  // A folder the user chose (the archive's or the table file's): its path is taken as given.
  static Folder Open(const std::filesystem::path& path);
  // A second descriptor of the same folder.
  Folder Duplicate() const;
  // The sub-folder `name`, never through a symbolic link (kErrSymbolicLink); made when it is
  // missing and `create`.
  Folder Child(const std::string& name, bool create) const;
  // The regular file `name` to read, never through a symbolic link, never blocking.
  File OpenInput(const std::string& name) const;
  // What OpenInput would find, without opening: 0 and the file's size, or why it would fail.
  int StatInput(const std::string& name, std::uint64_t& size) const;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int Error() const { return error_; }

 private:
  Folder(int fd, int error) : fd_(fd), error_(fd >= 0 ? 0 : error) {}
  int fd_ = -1;
  int error_ = 0;
};

// Where an entry's file lies inside the extraction folder: the folder that holds it and its own
// name there, by the one name-to-path mapping. On failure `error` is set and `failedPart` names
// the part of the path (from the extraction folder on, "/"-separated) that could not be opened.
struct EntryPlace {
  Folder folder;
  std::string leaf;
  int error = 0;
  std::string failedPart;
};
EntryPlace FindEntryPlace(const Folder& extractionFolder, std::string_view entryName, bool create);

// The folders one extraction makes, each opened once: entries that share a folder do not walk
// and check its path again.
class EntryFolders {
 public:
  // `create`: missing folders are made (extraction); otherwise they must exist (rebuild).
  EntryFolders(const Folder& extractionFolder, bool create)
      : root_(extractionFolder), create_(create) {}
  struct Place {
    const Folder* folder = nullptr;  // valid until the next Find
    std::string leaf;
    int error = 0;
    std::string failedPart;
  };
  // FindEntryPlace, from the folders already opened where it can.
  Place Find(std::string_view entryName);
  // Find, for reading the file of an entry: at `entryName`, or, where no file lies there, at
  // `rawName` (RawNamePath) when a file lies there; FoundByRawName then remembers `shownName`.
  Place FindInput(std::string_view entryName, std::string_view rawName, std::string_view shownName);
  // The first entry whose file FindInput found at its raw name; empty while none.
  const std::string& FoundByRawName() const { return foundByRawName_; }

 private:
  const Folder& root_;
  bool create_;
  std::map<std::string, Folder> opened_;
  std::string foundByRawName_;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();

  // Starts the output `name` in `folder`. Refused, creating nothing, when `name` is a folder
  // or the same file as one of `inputs` (the open archive, its table file).
  static OutputFile Create(const Folder& folder, const std::string& name,
                           const std::vector<FileId>& inputs = {});
  static OutputFile Create(const std::filesystem::path& path,
                           const std::vector<FileId>& inputs = {});

  bool IsOpen() const { return file_.IsOpen(); }
  int Error() const { return error_; }
  // The temporary file, open for reading and writing.
  File& file() { return file_; }

  // Closes the temporary file and renames it over the name. False, removing it, when writing
  // or renaming failed (Error() tells why).
  bool Commit();
  // Drops the output: the name keeps whatever it held before.
  void Discard();

 private:
  int dirFd_ = -1;
  std::string name_;
  std::string tempName_;
  std::vector<FileId> inputs_;
  File file_;
  int error_ = 0;
  bool unnamed_ = false;  // an O_TMPFILE file, named only at Commit
  int slot_ = -1;         // its place among the named temporary files a signal removes
};

// The outputs of one operation that belong together (a rebuilt archive, its table copy, its
// logs), replaced as a set: before the first takes its name, whatever the set's names hold from
// an earlier run is removed, so an interruption between two renames leaves a missing file, never
// a new file beside an old one that no longer matches it. A set that ends without Commit, or whose
// Commit fails, leaves none of its names behind.
class OutputSet {
 public:
  // `inputs` (the open archive, its table file) are never removed, whatever name they stand at.
  explicit OutputSet(std::vector<FileId> inputs) : inputs_(std::move(inputs)) {}
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // The name `name` in `folder` belongs to the set; `out`, when given and open at Commit, takes
  // it. Outputs take their names in the order added.
  void Add(const Folder& folder, const std::string& name, OutputFile* out);
  // Removes the earlier outputs, then renames each output over its name. False when one could
  // not be renamed (FailedName and Error tell which and why).
  bool Commit();
  const std::string& FailedName() const { return failedName_; }
  int Error() const { return error_; }

 private:
  void RemoveAll();
  struct Member {
    Folder folder;
    std::string name;
    OutputFile* out;
  };
  std::vector<FileId> inputs_;
  std::vector<Member> members_;
  bool committed_ = false;
  std::string failedName_;
  int error_ = 0;
};

// The temporary files that carry a name while an output is written or renamed, so that an
// interrupted program can remove them. RegisterTemporaryFile returns the file's slot (-1 when
// every slot is taken); ForgetTemporaryFile frees it once the file is gone or renamed.
int RegisterTemporaryFile(int dirFd, const std::string& name);
void ForgetTemporaryFile(int& slot);
// Removes every registered temporary file; safe in a signal handler.
void RemoveTemporaryFiles();
// On SIGINT, SIGTERM and SIGHUP the temporary files are removed before the signal ends the
// program as it would have.
void RemoveTemporaryFilesOnSignals();

}  // namespace kavix
