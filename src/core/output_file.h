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

 private:
  const Folder& root_;
  bool create_;
  std::map<std::string, Folder> opened_;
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
  bool unnamed_ = false;      // an O_TMPFILE file, named only at Commit
  bool nameWasFree_ = false;  // nothing stood at the name when the output started
};

}  // namespace kavix
