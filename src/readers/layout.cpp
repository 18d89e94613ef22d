/*
 * Implements the record file's gathered writes, the record writer's default answers, and the
 * comparison of an entry's contents with expected bytes. Between BeginRecord and EndRecord, Write
 * keeps bytes in a map by offset instead of the file, and Read lays them over what the file holds,
 * so a writer reads back its own words. EndRecord then writes each run of adjacent offsets with
 * one pwrite. ContentsDifference streams an entry's contents through a sink that reads the same
 * span of expected bytes, and HoldsContents compares sizes before calling it.
 */
#include "readers/layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "core/hex.h"

namespace kavix {

void RecordFile::BeginRecord() {
  pending_.clear();
  gathering_ = true;
}

void RecordFile::DiscardRecord() {
  pending_.clear();
  gathering_ = false;
}

RecordWrite RecordFile::EndRecord() {
  gathering_ = false;
  // The map is emptied before any write, so after a failure nothing gathered is still laid over
  // later reads.
  const auto pending = std::exchange(pending_, {});
  bool anyWritten = false;
  for (auto it = pending.begin(); it != pending.end();) {
    const std::uint64_t at = it->first;
    std::vector<unsigned char> run;
    // Consecutive offsets form one run: bytes gathered at 10, 11, 12 and 40 give a three-byte run
    // at 10, then a one-byte run at 40.
    for (; it != pending.end() && it->first == at + run.size(); ++it) run.push_back(it->second);
    std::size_t done = 0;
    while (done < run.size()) {
      const ssize_t w =
          ::pwrite(file_.fd(), run.data() + done, run.size() - done, static_cast<off_t>(at + done));
      // An interrupted pwrite is retried at the same place.
      if (w < 0 && errno == EINTR) continue;
      // A pwrite that writes nothing is taken as EIO, so the loop cannot spin without progress.
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        // Partly written when an earlier run, or part of this one, already reached the file.
        return anyWritten || done > 0 ? RecordWrite::kPartlyWritten : RecordWrite::kNothingWritten;
      }
      done += static_cast<std::size_t>(w);
    }
    anyWritten = true;
  }
  return RecordWrite::kWritten;
}

bool RecordFile::Write(std::uint64_t at, const void* bytes, std::size_t n) {
  // Checked as n > length_ - at so that at + n cannot overflow.
  if (at > length_ || n > length_ - at) return false;
  if (!gathering_) return file_.WriteAt(at, bytes, n);
  const auto* p = static_cast<const unsigned char*>(bytes);
  // A later write to the same offset replaces the earlier byte.
  for (std::size_t i = 0; i < n; ++i) pending_[at + i] = p[i];
  return true;
}

bool RecordFile::Read(std::uint64_t at, void* out, std::size_t n) {
  if (at > length_ || n > length_ - at) return false;
  if (!file_.ReadAt(at, out, n)) return false;
  // Bytes gathered for the record read as they will be written.
  auto* bytes = static_cast<unsigned char*>(out);
  for (auto it = pending_.lower_bound(at); it != pending_.end() && it->first < at + n; ++it)
    bytes[it->first - at] = it->second;
  return true;
}

bool RecordFile::Le32(std::uint64_t at, std::uint32_t value) {
  const unsigned char b[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return Write(at, b, 4);
}

bool RecordFile::Be32(std::uint64_t at, std::uint32_t value) {
  return Le32(at, SwapBytes32(value));
}

bool RecordFile::Le16(std::uint64_t at, std::uint16_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value),
                              static_cast<unsigned char>(value >> 8)};
  return Write(at, b, 2);
}

std::optional<std::uint32_t> RecordFile::ReadLe32(std::uint64_t at) {
  unsigned char b[4];
  if (!Read(at, b, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::optional<std::uint16_t> RecordFile::ReadLe16(std::uint64_t at) {
  unsigned char b[2];
  if (!Read(at, b, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

}  // namespace kavix

namespace kavix {

std::optional<std::uint64_t> HeadFromRows(BinaryReader&) {
  return std::nullopt;
}

std::optional<TailRange> NoTail(BinaryReader&) {
  return std::nullopt;
}

std::uint64_t SectorPadding(std::uint64_t size) {
  // Size 5000 leaves 5000 % 2048 = 904 bytes in its last sector, so 1144 zeros follow and the
  // entry ends at 6144.
  return size % kSectorBytes == 0 ? 0 : kSectorBytes - size % kSectorBytes;
}

std::uint64_t NoPadding(std::uint64_t) {
  return 0;
}

std::string NoTableAfterData(File&, BinaryReader&, const AppendedEntries&) {
  return {};
}

std::optional<std::uint64_t> SamePlace(std::uint64_t pos, const RebuildFacts&) {
  return pos;
}

bool NoHeaderFix(RecordFile&, const RebuildFacts&) {
  return true;
}

std::optional<std::string> NoRebuildCheck(BinaryReader&, const EntryList&,
                                          const std::vector<std::uint64_t>&, bool) {
  return std::nullopt;
}

}  // namespace kavix

namespace kavix {

const MemberContents* ContentsOf(const Archive& session) {
  // Nothing unless the listing says members extract as contents and the session has a layout.
  return session.membersAsContents && session.layout ? session.layout->contents : nullptr;
}

}  // namespace kavix

namespace kavix {

std::optional<std::uint64_t> ContentsDifference(const MemberContents& contents,
                                                BinaryReader& archive, const Entry& row,
                                                std::uint64_t size, const ExpectedBytes& expected,
                                                ContentsRead& read) {
  std::uint64_t at = 0;
  std::optional<std::uint64_t> diff;
  std::vector<unsigned char> theirs;
  std::string why;
  read = contents.read(
      archive, row,
      [&](const unsigned char* data, std::size_t n) {
        // Only bytes still inside `size` are compared; once `at` reaches `size`, `common` is 0, so
        // any further bytes count as a mismatch at `size`.
        const auto common = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
        theirs.resize(common);
        if (!expected(at, theirs.data(), common)) {
          diff = at;
          return false;
        }
        const auto m = std::mismatch(data, data + common, theirs.begin());
        at += static_cast<std::uint64_t>(m.first - data);
        // Set when a byte differs or the chunk held bytes past `size`; returning false then stops
        // the read.
        if (m.first != data + n) diff = at;
        return !diff;
      },
      why);
  if (diff) return diff;
  // Contents that stop early differ where they stop: 100 bytes read against a size of 120 give
  // 100.
  if (read != ContentsRead::kDone || at != size) return at;
  return std::nullopt;
}

bool HoldsContents(const MemberContents& contents, BinaryReader& archive, const Entry& row,
                   const File& file, ContentsRead& read) {
  const std::uint64_t fileSize = file.Size();
  // A size the headers cannot give never equals the file's size, so such an entry never holds the
  // file.
  if (contents.size(archive, row) != fileSize) {
    read = contents.notHeld(archive, row) ? ContentsRead::kNotHeld : ContentsRead::kStopped;
    return false;
  }
  return !ContentsDifference(
      contents, archive, row, fileSize,
      [&file](std::uint64_t at, unsigned char* out, std::size_t n) {
        return file.ReadAt(at, out, n);
      },
      read);
}

}  // namespace kavix
