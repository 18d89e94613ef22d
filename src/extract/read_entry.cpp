// An entry's first bytes, read the way extraction reads the whole entry, stopped as soon as the
// caller has enough.
#include "extract/read_entry.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/zisofs.h"
#include "readers/layout.h"

namespace kavix {

EntryHead ReadEntryHead(const Archive& archive, const Entry& entry, std::size_t limit) {
  EntryHead head;
  if (entry.noFile) {
    head.refusal = "No file stands for this entry.";
    return head;
  }
  BinaryReader reader;
  if (!reader.Open(archive.ArchiveSource())) {
    head.refusal = "Error Opening " + archive.bareName + ": " + FailureReason(reader.Error());
    return head;
  }
  // Takes the next bytes of the file; false once the limit is reached, which ends the reading.
  const auto take = [&](const unsigned char* data, std::size_t n) {
    const std::size_t room = limit - head.bytes.size();
    head.bytes.insert(head.bytes.end(), data, data + std::min(n, room));
    return n < room;
  };

  if (const MemberContents* contents = ContentsOf(archive)) {
    std::string why;
    const ContentsRead read = contents->readHead(reader, entry, take, why);
    if (read == ContentsRead::kDone || read == ContentsRead::kStopped) {
      head.whole = read == ContentsRead::kDone;
      return head;
    }
    head.bytes.clear();
    head.refusal = why;
    return head;
  }

  const std::uint64_t length = reader.Length();
  if (entry.zisofs) {
    const std::uint64_t held =
        entry.start >= length ? 0 : std::min(entry.size, length - entry.start);
    const ZisofsResult unpacked = Unzisofs(
        [&](std::uint64_t at, unsigned char* out, std::size_t n) {
          return at <= held && n <= held - at && reader.Read(entry.start + at, out, n);
        },
        held, take);
    if (unpacked == ZisofsResult::kDamaged) {
      head.bytes.clear();
      head.refusal = "The entry holds damaged compressed (zisofs) data.";
      return head;
    }
    head.whole = unpacked == ZisofsResult::kDone;
    return head;
  }

  // A file recorded in several extents is its parts in order, as extraction joins them.
  const std::vector<FileExtent> single = {{entry.start, entry.size, 0}};
  head.whole = true;
  for (const FileExtent& part : entry.extents ? *entry.extents : single) {
    const std::uint64_t held = part.start >= length ? 0 : std::min(part.size, length - part.start);
    const std::size_t room = limit - head.bytes.size();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(held, room));
    const std::size_t at = head.bytes.size();
    head.bytes.resize(at + n);
    if (!reader.Read(part.start, head.bytes.data() + at, n)) {
      head.bytes.clear();
      head.whole = false;
      head.refusal = "Error reading " + archive.bareName;
      return head;
    }
    if (n < held) {
      head.whole = false;  // cut by the limit
      break;
    }
    // Extraction too stops at the archive's end: a later part would land at the wrong place.
    if (held < part.size) break;
  }
  return head;
}

}  // namespace kavix
