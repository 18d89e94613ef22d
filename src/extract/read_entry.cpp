// An entry's file, read the way extraction reads it, handed on block by block and stopped as
// soon as the caller has enough.
#include "extract/read_entry.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/zisofs.h"

namespace kavix {

namespace {

// The steps in which stored bytes are read: large for a whole file, small for its first bytes.
constexpr std::size_t kWholeBlock = std::size_t{1} << 20;
constexpr std::size_t kHeadBlock = 64 * 1024;

}  // namespace

EntryRead ReadEntry(const Archive& archive, const Entry& entry, const ContentsSink& sink,
                    bool firstBytesOnly) {
  EntryRead read;
  if (entry.noFile) {
    read.result = ContentsRead::kNotHeld;
    read.why = "No file stands for this entry.";
    return read;
  }
  BinaryReader reader;
  if (!reader.Open(archive.ArchiveSource())) {
    read.result = ContentsRead::kDamaged;
    read.why = "Error Opening " + archive.bareName + ": " + FailureReason(reader.Error());
    return read;
  }
  if (const MemberContents* contents = ContentsOf(archive)) {
    read.result =
        (firstBytesOnly ? contents->readHead : contents->read)(reader, entry, sink, read.why);
    return read;
  }

  const std::uint64_t length = reader.Length();
  if (entry.zisofs) {
    const std::uint64_t held =
        entry.start >= length ? 0 : std::min(entry.size, length - entry.start);
    const ZisofsResult unpacked = Unzisofs(
        [&](std::uint64_t at, unsigned char* out, std::size_t n) {
          return at <= held && n <= held - at && reader.Read(entry.start + at, out, n);
        },
        held, sink);
    read.result = unpacked == ZisofsResult::kDone      ? ContentsRead::kDone
                  : unpacked == ZisofsResult::kDamaged ? ContentsRead::kDamaged
                                                       : ContentsRead::kStopped;
    if (read.result == ContentsRead::kDamaged)
      read.why = "The entry holds damaged compressed (zisofs) data.";
    return read;
  }

  // A file recorded in several extents is its parts in order, as extraction joins them.
  const std::vector<FileExtent> single = {{entry.start, entry.size, 0}};
  std::vector<unsigned char> block;
  for (const FileExtent& part : entry.extents ? *entry.extents : single) {
    const std::uint64_t held = part.start >= length ? 0 : std::min(part.size, length - part.start);
    block.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(held, firstBytesOnly ? kHeadBlock : kWholeBlock)));
    for (std::uint64_t done = 0; done < held;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), held - done));
      if (!reader.Read(part.start + done, block.data(), n)) {
        read.result = ContentsRead::kDamaged;
        read.why = "Error reading " + archive.bareName;
        return read;
      }
      if (!sink(block.data(), n)) {
        read.result = ContentsRead::kStopped;
        return read;
      }
      done += n;
    }
    // Extraction too stops at the archive's end: a later part would land at the wrong place.
    if (held < part.size) {
      read.cut = true;
      break;
    }
  }
  return read;
}

EntryHead ReadEntryHead(const Archive& archive, const Entry& entry, std::size_t limit) {
  EntryHead head;
  // Takes the next bytes of the file; false once the limit is reached, which ends the reading.
  const EntryRead read = ReadEntry(
      archive, entry,
      [&](const unsigned char* data, std::size_t n) {
        const std::size_t room = limit - head.bytes.size();
        head.bytes.insert(head.bytes.end(), data, data + std::min(n, room));
        return n < room;
      },
      true);
  if (read.result == ContentsRead::kNotHeld || read.result == ContentsRead::kDamaged) {
    head.bytes.clear();
    head.refusal = read.why;
    return head;
  }
  head.whole = read.result == ContentsRead::kDone;
  return head;
}

}  // namespace kavix
