/*
 * Creates files in an extraction folder without following links, and gives a file its final name
 * only once its content is complete. Folder wraps a directory descriptor, and every lookup goes
 * relative to it. FindEntryPlace and EntryFolders walk an entry's path down to the folder that
 * holds it, and EntryFolders keeps those folders open in a small cache. OutputFile writes into an
 * unnamed O_TMPFILE file or a dot-named temporary one, and names it only at Commit; it refuses a
 * folder or any of its inputs at that name. Meanwhile the temporary name sits in a fixed table
 * that the signal handlers clear. OutputSet clears the names of a group of outputs and commits
 * them together, removing them all again when one fails.
 */
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "core/entry_path.h"

namespace kavix {

namespace {

// Identifies a file by device and inode number, so two paths name the same file exactly when their
// ids match; the result always holds a value.
std::optional<FileId> IdOfStat(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A link where a folder or file was asked for reports as such, whatever errno the kernel chose.
int OpenFailure(int dirFd, const std::string& name) {
  // errno is saved first because the fstatat below may overwrite it; a name that is no link keeps
  // the open's own error.
  const int error = errno;
  struct stat st {};
  if ((error == ELOOP || error == ENOTDIR || error == EMLINK) &&
      ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return kErrSymbolicLink;
  return error;
}

// Temporary names start with a dot and carry a random part, so they never pass for an output.
std::string TemporaryName(const std::string& name) {
  // One generator per thread, seeded once, so threads creating outputs at the same time share no
  // generator state.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // At most 200 characters of the name are kept: a 300-character name gives 1 + 200 + 7 + 8 = 216
  // characters, which fits the 256 bytes a temporary slot holds.
  std::string temp = "." + name.substr(0, 200) + ".kavix-";
  for (int i = 0; i < 8; ++i) temp.push_back(kDigits[random() % 36]);
  return temp;
}

// Temporary files that carry a name while they are written or renamed, for a signal handler to
// remove. A slot is published through its atomic state, so the handler reads only whole entries.
struct TemporarySlot {
  // kFilling marks a slot that is claimed but not yet written; only kLive slots are read by the
  // handler.
  std::atomic<int> state{0};  // kFree, kFilling or kLive
  int dirFd = -1;
  char name[256] = {};
};
enum : int { kFree, kFilling, kLive };
// The handler reads these atomics while a thread may be writing them, which needs them lock-free.
static_assert(std::atomic<int>::is_always_lock_free);
// When all 64 slots are taken, a file is still written, but a signal leaves it behind.
TemporarySlot gTemporaries[64];

// Removes every live temporary, then restores the default action and raises the signal again, so
// the program ends the way the signal alone would have ended it.
void RemoveTemporaryFilesAndRaise(int sig) {
  const int savedErrno = errno;
  RemoveTemporaryFiles();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  // Delivered with its default action once the handler returns, as if it had never been caught.
  ::raise(sig);
  errno = savedErrno;
}

}  // namespace

// Returns the slot index, or -1 when the name with its terminating zero does not fit in 256 bytes
// or all 64 slots are taken.
int RegisterTemporaryFile(int dirFd, const std::string& name) {
  if (name.size() >= sizeof TemporarySlot::name) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gTemporaries)); ++i) {
    TemporarySlot& slot = gTemporaries[i];
    int expected = kFree;
    // The exchange from kFree to kFilling gives a slot to one thread only; a slot another thread
    // holds is skipped.
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.dirFd = dirFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    // The release store publishes dirFd and name before kLive becomes visible to the handler's
    // acquire load.
    slot.state.store(kLive, std::memory_order_release);
    return i;
  }
  return -1;
}

// Sets the caller's index to -1, so forgetting the same file twice frees no slot a later file
// took.
void ForgetTemporaryFile(int& slot) {
  if (slot >= 0) gTemporaries[slot].state.store(kFree, std::memory_order_release);
  slot = -1;
}

void RemoveTemporaryFiles() {
  for (TemporarySlot& slot : gTemporaries)
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlinkat(slot.dirFd, slot.name, 0);
}

// sa_flags stays zero, so the signal being handled is blocked inside its handler and the raise
// there waits for the handler to return.
void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryFilesAndRaise;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

// stat follows a link, so this is the id of the file a link points to; IdAt below takes the id of
// the link itself.
std::optional<FileId> IdOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOfStat(st);
}

std::optional<FileId> IdAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOfStat(st);
}

// The moved-from Folder keeps its error but no descriptor, so its destructor closes nothing.
Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

// An empty path stands for the current folder: Create("out.zip") has an empty parent path and
// opens ".". A failed open keeps errno as the Folder's error.
Folder Folder::Open(const std::filesystem::path& path) {
  const std::filesystem::path p = path.empty() ? std::filesystem::path(".") : path;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return Folder(fd, errno);
}

// A second descriptor for the same folder that is closed on its own; a closed Folder hands on its
// error.
Folder Folder::Duplicate() const {
  if (fd_ < 0) return Folder(-1, error_);
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return Folder(fd, errno);
}

// O_NOFOLLOW makes a link at `name` fail rather than lead elsewhere. With `create`, a missing
// folder is made and opened again. EEXIST counts as success, since another writer may create the
// folder between the open and mkdirat.
Folder Folder::Child(const std::string& name, bool create) const {
  if (fd_ < 0) return Folder(-1, error_);
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(fd_, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return Folder(-1, errno);
    fd = ::openat(fd_, name.c_str(), kFlags);
  }
  if (fd < 0) return Folder(-1, OpenFailure(fd_, name));
  return Folder(fd, 0);
}

// Returns 0 and the size only for a regular file that is no link; otherwise it returns errno,
// kErrSymbolicLink or kErrNotRegularFile and leaves `size` untouched.
int Folder::StatInput(const std::string& name, std::uint64_t& size) const {
  if (fd_ < 0) return error_;
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return kErrSymbolicLink;
  if (!S_ISREG(st.st_mode)) return kErrNotRegularFile;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

File Folder::OpenInput(const std::string& name) const {
  if (fd_ < 0) return File::Adopt(-1, error_);
  // O_NONBLOCK keeps the open of a FIFO at this name from waiting for a writer.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return File::Adopt(-1, OpenFailure(fd_, name));
  return OpenRegularFile(fd);
}

// Walks the entry's folders from a duplicate of extractionFolder, so the caller's descriptor stays
// open. For "a/b/c.txt" the leaf is "c.txt". When "b" cannot be opened, failedPart is "a/b" and
// error holds the cause.
EntryPlace FindEntryPlace(const Folder& extractionFolder, std::string_view entryName, bool create) {
  EntryPlace place;
  std::vector<std::string> parts;
  for (const auto& part : EntryPath({}, entryName)) parts.push_back(part.string());
  place.leaf = parts.back();
  parts.pop_back();
  Folder folder = extractionFolder.Duplicate();
  for (const auto& part : parts) {
    if (!place.failedPart.empty()) place.failedPart += '/';
    place.failedPart += part;
    folder = folder.Child(part, create);
    if (!folder.IsOpen()) {
      place.error = folder.Error();
      return place;
    }
  }
  // Reached with no parent folders to walk when extractionFolder itself is closed.
  if (!folder.IsOpen()) place.error = folder.Error();
  place.failedPart.clear();
  place.folder = std::move(folder);
  return place;
}

// Folders are cached by the entry's parent path, so the entries of one folder open it once.
// Clearing the cache at its limit ends every folder pointer an earlier Place holds.
EntryFolders::Place EntryFolders::Find(std::string_view entryName) {
  // Few folders stay open at once, whatever the archive holds.
  constexpr std::size_t kOpenLimit = 64;
  const std::filesystem::path relative = EntryPath({}, entryName);
  const std::string key = relative.parent_path().string();
  Place place;
  place.leaf = relative.filename().string();
  auto it = opened_.find(key);
  if (it == opened_.end()) {
    EntryPlace found = FindEntryPlace(root_, entryName, create_);
    if (found.error != 0) {
      place.error = found.error;
      place.failedPart = std::move(found.failedPart);
      return place;
    }
    if (opened_.size() >= kOpenLimit) opened_.clear();
    it = opened_.emplace(key, std::move(found.folder)).first;
  }
  place.folder = &it->second;
  return place;
}

// Looks under entryName first. rawName is tried only when nothing stands there, and its place is
// taken only when the file exists there. The first shownName found this way is kept in
// foundByRawName_.
EntryFolders::Place EntryFolders::FindInput(std::string_view entryName, std::string_view rawName,
                                            std::string_view shownName) {
  Place place = Find(entryName);
  if (rawName.empty() || rawName == entryName) return place;
  std::uint64_t size = 0;
  // An error other than ENOENT, on the folder or on the file, is reported for entryName rather
  // than hidden by a second look.
  if (place.error == 0 ? place.folder->StatInput(place.leaf, size) != ENOENT
                       : place.error != ENOENT)
    return place;
  Place raw = Find(rawName);
  if (raw.error != 0 || raw.folder->StatInput(raw.leaf, size) != 0)
    return Find(entryName);  // the first place, opened again: the second look may close it
  if (foundByRawName_.empty()) foundByRawName_ = shownName;
  return raw;
}

// The moved-from file keeps no directory, temporary name or slot, so its destructor neither
// closes, removes nor frees anything this one now owns.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : dirFd_(other.dirFd_),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      inputs_(std::move(other.inputs_)),
      file_(std::move(other.file_)),
      error_(other.error_),
      unnamed_(other.unnamed_),
      slot_(other.slot_) {
  other.dirFd_ = -1;
  other.tempName_.clear();
  other.slot_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // This file's own output is discarded before it takes over the other's.
    Discard();
    dirFd_ = other.dirFd_;
    name_ = std::move(other.name_);
    tempName_ = std::move(other.tempName_);
    inputs_ = std::move(other.inputs_);
    file_ = std::move(other.file_);
    error_ = other.error_;
    unnamed_ = other.unnamed_;
    slot_ = other.slot_;
    other.dirFd_ = -1;
    other.tempName_.clear();
    other.slot_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  Discard();
}

OutputFile OutputFile::Create(const std::filesystem::path& path,
                              const std::vector<FileId>& inputs) {
  return Create(Folder::Open(path.parent_path()), path.filename().string(), inputs);
}

OutputFile OutputFile::Create(const Folder& folder, const std::string& name,
                              const std::vector<FileId>& inputs) {
  OutputFile out;
  out.name_ = name;
  out.inputs_ = inputs;
  if (!folder.IsOpen()) {
    out.error_ = folder.Error();
    return out;
  }
  // What stands at the name now: a folder is never replaced, and neither is the open archive
  // or its table file under another name.
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      out.error_ = EISDIR;
      return out;
    }
    for (const FileId& input : inputs)
      if (*IdOfStat(st) == input) {
        out.error_ = kErrSameFile;
        return out;
      }
  }
  // The output keeps its own descriptor for the folder, so it outlives the Folder it was created
  // in.
  out.dirFd_ = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  if (out.dirFd_ < 0) {
    out.error_ = errno;
    return out;
  }
  // An unnamed file vanishes by itself when the program ends before it is complete; it gets a
  // name only at Commit.
  static const bool kUnnamedFiles = ::access("/proc/self/fd", X_OK) == 0;
  // Commit names an unnamed file through /proc/self/fd, so O_TMPFILE is tried only where that path
  // is reachable, a test made once per process. Where O_TMPFILE fails, the code falls through to a
  // named temporary.
  if (kUnnamedFiles) {
    const int fd = ::openat(out.dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.unnamed_ = true;
      out.file_ = File::Adopt(fd);
      return out;
    }
  }
  // Tries up to 100 random names and retries only when a name is taken; any other error ends the
  // tries and is reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(name);
    const int fd = ::openat(out.dirFd_, temp.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.tempName_ = std::move(temp);
      // With a slot of -1 (a full table or an overlong name) the file is still written; only the
      // signal handler loses sight of it.
      out.slot_ = RegisterTemporaryFile(out.dirFd_, out.tempName_);
      out.file_ = File::Adopt(fd);
      return out;
    }
    if (errno != EEXIST) break;
  }
  out.error_ = errno;
  return out;
}

// On success the file stands at its name and the directory descriptor is closed; on failure error_
// holds the cause and no temporary remains. A file whose Create failed reaches the tempName_ check
// below with its error kept.
bool OutputFile::Commit() {
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.fd());
    // Where the name is free, the file takes it at once: a link never replaces a name, so
    // anything that stands there (an earlier output, a link planted by someone) makes this fail
    // and the file goes the long way below.
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      // A failed close may leave the content incomplete, so the name just linked is removed again.
      if (!file_.Close()) {
        error_ = errno;
        ::unlinkat(dirFd_, name_.c_str(), 0);
        return false;
      }
      ::close(dirFd_);
      dirFd_ = -1;
      return true;
    }
    // Linked under a temporary name first: a link never replaces an existing name.
    for (int attempt = 0; attempt < 100 && unnamed_; ++attempt) {
      std::string temp = TemporaryName(name_);
      if (::linkat(AT_FDCWD, self.c_str(), dirFd_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempName_ = std::move(temp);
        slot_ = RegisterTemporaryFile(dirFd_, tempName_);
        unnamed_ = false;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (unnamed_) {
      error_ = errno;
      Discard();
      return false;
    }
  }
  // No temporary name is left once Create failed or the file was already committed or discarded;
  // EBADF is reported when no earlier error was recorded.
  if (tempName_.empty()) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (!file_.Close()) {
    error_ = errno;
    Discard();
    return false;
  }
  struct stat st {};
  // Checked again just before the rename, since an input may have come to stand at the name after
  // Create.
  if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    for (const FileId& input : inputs_)
      if (*IdOfStat(st) == input) {
        error_ = kErrSameFile;
        Discard();
        return false;
      }
  // renameat replaces any file at the name in one step, so readers see either the old file or the
  // complete new one.
  if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  // The slot is freed as the name is dropped; a live slot would let a signal remove whatever file
  // later took the temporary name.
  ForgetTemporaryFile(slot_);
  tempName_.clear();
  ::close(dirFd_);
  dirFd_ = -1;
  return true;
}

// Closing an unnamed file removes it, and a named temporary is unlinked. A second call finds
// nothing left to do.
void OutputFile::Discard() {
  file_.Close();
  unnamed_ = false;
  ForgetTemporaryFile(slot_);
  if (!tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

// A set destroyed before a successful Commit removes what stands at its names.
OutputSet::~OutputSet() {
  if (!committed_) RemoveAll();
}

// `out` may be null; the name is then only cleared, never written.
void OutputSet::Add(const Folder& folder, const std::string& name, OutputFile* out) {
  members_.push_back({folder.Duplicate(), name, out});
}

// Removes any non-folder at each member's name unless it is one of the inputs, such as the output
// of an earlier run. A member whose folder failed to open is passed over.
void OutputSet::RemoveAll() {
  for (const Member& member : members_) {
    struct stat st {};
    if (!member.folder.IsOpen() ||
        ::fstatat(member.folder.fd(), member.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
      continue;
    bool input = false;
    for (const FileId& id : inputs_) input = input || *IdOfStat(st) == id;
    if (!input) ::unlinkat(member.folder.fd(), member.name.c_str(), 0);
  }
}

// Old files are removed first, so no output of an earlier run remains beside the new ones. At the
// first failure the name and error are kept, and everything is removed again, outputs already
// committed included.
bool OutputSet::Commit() {
  RemoveAll();
  for (Member& member : members_) {
    if (!member.out || !member.out->IsOpen()) continue;
    if (!member.out->Commit()) {
      failedName_ = member.name;
      error_ = member.out->Error();
      RemoveAll();
      return false;
    }
  }
  committed_ = true;
  return true;
}

}  // namespace kavix
