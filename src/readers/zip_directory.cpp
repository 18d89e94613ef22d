/*
 * Locates and walks a ZIP central directory, either the published way or in the game's fixed
 * shape. EndRecordAt finds the end record, and FindCentralDirectory reads the directory's offset,
 * size and count from it, or from the zip64 end record its locator points to. It then checks that
 * the directory fits before that record. WalkDirectory reads the headers inside those bounds,
 * while GameShapeHeaders reads 1054 headers from a given position. LocalRecordEnds then turns each
 * header into the end of its local record.
 */
#include "readers/zip_directory.h"

#include <algorithm>

namespace kavix::zip_format {

namespace {
// The end record may be followed by a comment of up to 65535 bytes.
constexpr std::uint64_t kEndSearch = kEndRecordSize + 0xFFFF;
}  // namespace

std::optional<std::uint64_t> EndRecordAt(BinaryReader& zip) {
  if (zip.Length() < kEndRecordSize) return std::nullopt;
  const std::uint64_t last = zip.Length() - kEndRecordSize;
  const std::uint64_t first = last > kEndSearch ? last - kEndSearch : 0;
  std::optional<std::uint64_t> best;
  std::uint64_t bestEnd = 0;
  // The loop counts down from last to first, both included, without wrapping when first is 0, so
  // the first record that ends the file is the last one in it.
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (zip.U32LE(at) != kEndSignature) continue;
    const auto comment = zip.U16LE(at + 20);
    if (!comment) continue;
    // With a 100-byte file: last is 78, and a signature at 78 with a zero comment length gives end
    // 100, which is returned.
    const std::uint64_t end = at + kEndRecordSize + *comment;
    if (end == zip.Length()) return at;
    // A record whose comment length runs past the file's end is never taken.
    if (end < zip.Length() && end > bestEnd) {
      best = at;
      bestEnd = end;
    }
  }
  return best;
}

std::optional<CentralDirectory> FindCentralDirectory(BinaryReader& zip, std::string& why) {
  const auto end = EndRecordAt(zip);
  std::array<unsigned char, kEndRecordSize> e;
  if (!end || !zip.Read(*end, e.data(), e.size())) {
    why = "it holds no ZIP end of central directory record";
    return std::nullopt;
  }
  // The end record holds the entry count at 10, the directory size at 12 and its offset at 16.
  CentralDirectory d{LoadLe32(&e[16]), LoadLe32(&e[12]), LoadLe16(&e[10]), *end};
  // The directory lies before the zip64 end record when there is one, else before the end record.
  std::uint64_t before = *end;
  std::array<unsigned char, kZip64LocatorSize> l;
  if (*end >= kZip64LocatorSize && zip.Read(*end - kZip64LocatorSize, l.data(), l.size()) &&
      LoadLe32(l.data()) == kZip64LocatorSignature) {
    const std::uint64_t at = LoadLe64(&l[8]);
    std::array<unsigned char, kZip64EndSize> z;
    // The zip64 end record must lie wholly between its position and the locator; each subtraction
    // is ordered so that it cannot wrap.
    if (at > *end - kZip64LocatorSize || *end - kZip64LocatorSize - at < kZip64EndSize ||
        !zip.Read(at, z.data(), z.size()) || LoadLe32(z.data()) != kZip64EndSignature) {
      why = "its zip64 end record is not where its locator points";
      return std::nullopt;
    }
    d.count = LoadLe64(&z[32]);
    d.size = LoadLe64(&z[40]);
    d.offset = LoadLe64(&z[48]);
    before = at;
  }
  // Written as a subtraction so that offset plus size cannot overflow.
  if (d.offset > before || d.size > before - d.offset) {
    why = "its central directory lies outside the file";
    return std::nullopt;
  }
  // Each header takes at least 46 bytes, so a 460-byte directory allows at most 10; this also
  // bounds the reserve in WalkDirectory.
  if (d.count > d.size / kCentralHeaderSize) {
    why = "its central directory cannot hold " + std::to_string(d.count) + " headers";
    return std::nullopt;
  }
  return d;
}

std::vector<std::optional<std::uint64_t>> LocalRecordEnds(BinaryReader& zip,
                                                          const std::vector<CentralHeader>& headers,
                                                          std::uint64_t directory) {
  std::vector<std::uint64_t> starts;
  starts.reserve(headers.size());
  for (const auto& h : headers) starts.push_back(h.local);
  std::sort(starts.begin(), starts.end());
  // Sorted and unique, so the next local record after any start is its neighbour in starts.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  struct Local {
    bool read = false;
    bool found = false;
    std::uint16_t flags = 0;
    std::uint64_t dataAt = 0;
    std::uint64_t compressed = 0;
    // A local zip64 field holds both sizes, the compressed one second; it also makes the data
    // descriptor's sizes 8 bytes wide.
    std::optional<std::uint64_t> zip64Compressed;
  };
  std::vector<Local> locals(starts.size());
  std::vector<std::optional<std::uint64_t>> ends;
  ends.reserve(headers.size());
  for (const auto& h : headers) {
    const auto k = static_cast<std::size_t>(
        std::lower_bound(starts.begin(), starts.end(), h.local) - starts.begin());
    Local& l = locals[k];
    const std::uint64_t next =
        k + 1 < starts.size() ? std::min(starts[k + 1], directory) : directory;
    if (!l.read) {
      l.read = true;
      std::array<unsigned char, kLocalHeaderSize> b;
      l.found = h.local <= directory && directory - h.local >= kLocalHeaderSize &&
                zip.Read(h.local, b.data(), b.size()) && LoadLe32(b.data()) == kLocalSignature;
      if (l.found) {
        l.flags = LoadLe16(&b[6]);
        l.compressed = LoadLe32(&b[18]);
        const std::uint64_t extraAt = h.local + kLocalHeaderSize + LoadLe16(&b[26]);
        l.dataAt = extraAt + LoadLe16(&b[28]);
        std::vector<unsigned char> extra(
            next > extraAt ? static_cast<std::size_t>(std::min(l.dataAt, next) - extraAt) : 0);
        if (!zip.Read(extraAt, extra.data(), extra.size())) extra.clear();
        for (std::size_t at = 0; at + 4 <= extra.size();) {
          const std::uint16_t size = LoadLe16(&extra[at + 2]);
          if (LoadLe16(&extra[at]) == kZip64Tag) {
            // The zip64 data begins at at+4 with the uncompressed size, so the compressed size
            // lies at at+12. A field too short to hold it records 0, which still marks the
            // descriptor's sizes as 8 bytes wide.
            l.zip64Compressed =
                size >= 16 && at + 20 <= extra.size() ? LoadLe64(&extra[at + 12]) : 0;
            break;
          }
          at += 4 + std::size_t{size};
        }
      }
    }
    if (!l.found) {
      ends.emplace_back();
      continue;
    }
    std::uint64_t compressed = l.compressed;
    // With a data descriptor, the local sizes are not used; the central header's compressed size
    // is taken instead.
    if (l.flags & kHasDescriptor)
      compressed = h.compressed;
    else if (compressed == kInZip64 && l.zip64Compressed)
      compressed = *l.zip64Compressed;
    // Saturates rather than wraps.
    std::uint64_t end = compressed > UINT64_MAX - l.dataAt ? UINT64_MAX : l.dataAt + compressed;
    // The descriptor has an optional 4-byte signature, a CRC and two sizes. For example, data at
    // 100 with 50 compressed bytes ends at 150, then 154 with a signature, then 166.
    if ((l.flags & kHasDescriptor) && end < UINT64_MAX - 24) {
      if (zip.U32LE(end) == kDescriptorSignature) end += 4;
      end += l.zip64Compressed ? 20 : 12;
    }
    ends.push_back(std::min(end, next));
  }
  return ends;
}

std::vector<CentralHeader> WalkDirectory(BinaryReader& zip, const CentralDirectory& d,
                                         std::string& why) {
  std::vector<CentralHeader> headers;
  headers.reserve(static_cast<std::size_t>(d.count));
  std::uint64_t pos = d.offset;
  for (std::uint64_t k = 0; k < d.count; ++k) {
    // The limit keeps each header inside the directory.
    const auto header = ReadCentralHeader(zip, pos, d.offset + d.size);
    if (!header) {
      why = "its central directory ends after " + std::to_string(k) + " of its " +
            std::to_string(d.count) + " headers";
      break;
    }
    headers.push_back(*header);
    pos += header->length;
  }
  return headers;
}

std::vector<CentralHeader> GameShapeHeaders(BinaryReader& zip, std::uint64_t first) {
  std::vector<CentralHeader> headers;
  // Each step advances by the previous header's length; any header that cannot be read makes the
  // result empty.
  for (std::uint64_t pos = first; headers.size() < kHeaderCount; pos += headers.back().length) {
    const auto header = ReadCentralHeader(zip, pos, zip.Length());
    if (!header) return {};
    headers.push_back(*header);
  }
  return headers;
}

bool IsFolder(BinaryReader& zip, const CentralHeader& h) {
  return h.nameLength > 0 && h.compressed == 0 &&
         zip.U8(h.pos + kCentralHeaderSize + h.nameLength - 1) == '/';
}

}  // namespace kavix::zip_format
