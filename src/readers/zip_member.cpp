// A ZIP member as a file. Its CRC and sizes come from its central directory header (the row's
// Pos), which holds them whether or not the local record defers them to a data descriptor; its
// data follows its local header (the row's Start). Members up to kWhole bytes are inflated and
// deflated in one call of libdeflate; larger ones stream through zlib, so that memory stays
// bounded whatever a header claims.
#include "readers/zip_member.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/hex.h"
#include "readers/zip_format.h"

namespace kavix {

namespace {

using namespace zip_format;

constexpr std::uint64_t kWhole = std::uint64_t{64} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 20;
// libdeflate's level 6 gives archives within a percent of `zip -6`'s size, in about half the time.
constexpr int kLevel = 6;

struct Member {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  bool zip64Sizes = false;  // the central header keeps its sizes in its zip64 field
  std::uint64_t dataAt = 0;
  std::array<unsigned char, kLocalHeaderSize> local{};
};

// The member `row` names: its central header at Pos, its local header at Start, its data wholly
// inside the row's record.
std::optional<Member> ReadMember(BinaryReader& zip, const Entry& row, std::string& why) {
  std::array<unsigned char, kCentralHeaderSize> c;
  Member m;
  if (!zip.Read(row.pos, c.data(), c.size()) || LoadLe32(c.data()) != kCentralSignature ||
      !zip.Read(row.start, m.local.data(), m.local.size()) ||
      LoadLe32(m.local.data()) != kLocalSignature) {
    why = "its headers cannot be read";
    return std::nullopt;
  }
  m.flags = static_cast<std::uint16_t>(LoadLe16(&m.local[6]) | LoadLe16(&c[8]));
  m.method = LoadLe16(&c[10]);
  m.crc = LoadLe32(&c[16]);
  m.compressed = LoadLe32(&c[20]);
  m.uncompressed = LoadLe32(&c[24]);
  m.zip64Sizes = m.compressed == kInZip64 || m.uncompressed == kInZip64;
  if (m.zip64Sizes) {
    // The zip64 field holds, in this order, only the sizes whose 32-bit field is full.
    std::vector<unsigned char> extra(LoadLe16(&c[30]));
    if (!zip.Read(row.pos + kCentralHeaderSize + LoadLe16(&c[28]), extra.data(), extra.size()))
      extra.clear();
    bool found = false;
    for (std::size_t at = 0; at + 4 <= extra.size() && !found;) {
      const std::size_t size = LoadLe16(&extra[at + 2]);
      if (size > extra.size() - at - 4) break;
      if (LoadLe16(&extra[at]) == kZip64Tag) {
        std::size_t field = at + 4;
        found = true;
        for (std::uint64_t* value : {&m.uncompressed, &m.compressed}) {
          if (*value != kInZip64) continue;
          if (field + 8 > at + 4 + size) found = false;
          if (!found) break;
          *value = LoadLe64(&extra[field]);
          field += 8;
        }
      }
      at += 4 + size;
    }
    if (!found) {
      why = "its zip64 sizes cannot be read";
      return std::nullopt;
    }
  }
  m.dataAt = row.start + kLocalHeaderSize + LoadLe16(&m.local[26]) + LoadLe16(&m.local[28]);
  const std::uint64_t end = std::min(zip.Length(), row.start + row.size);
  if (m.dataAt > end || m.compressed > end - m.dataAt) {
    why = "its data reaches past its record";
    return std::nullopt;
  }
  return m;
}

const char* MethodName(std::uint16_t method) {
  switch (method) {
    case 1:
      return "Shrunk";
    case 6:
      return "Imploded";
    case 9:
      return "Deflate64";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 93:
      return "Zstandard";
    case 95:
      return "XZ";
    case 98:
      return "PPMd";
    case 99:
      return "AES";
    default:
      return "unknown";
  }
}

std::optional<std::string> NotHeldWhy(const Member& m) {
  if (m.flags & kEncrypted) return std::string("it is encrypted");
  if (m.method != kStored && m.method != kDeflated)
    return "it is stored in method " + std::to_string(m.method) + " (" + MethodName(m.method) + ")";
  return std::nullopt;
}

std::optional<std::string> ZipNotHeld(BinaryReader& zip, const Entry& row) {
  std::string why;
  const auto m = ReadMember(zip, row, why);
  if (!m) return why;
  return NotHeldWhy(*m);
}

std::optional<std::uint64_t> ZipSize(BinaryReader& zip, const Entry& row) {
  std::string why;
  const auto m = ReadMember(zip, row, why);
  if (!m) return std::nullopt;
  return m->uncompressed;
}

struct Deleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The steps in which a reader of the first bytes inflates: about what a preview shows.
constexpr std::size_t kHeadBlock = 64 * 1024;

// Buffers kept for the next member: a listing of thousands of small members allocates them once.
thread_local std::vector<unsigned char> tlIn, tlOut;

// Inflates a raw deflate stream read from `zip` through zlib, block by block.
ContentsRead InflateStream(BinaryReader& zip, const Member& m, const ContentsSink& sink,
                           std::uint32_t& crc, std::uint64_t& total, std::string& why,
                           std::size_t block = kBlock) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    why = "zlib could not start";
    return ContentsRead::kDamaged;
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  std::vector<unsigned char> in(block), out(block);
  std::uint64_t read = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && read < m.compressed) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, m.compressed - read));
      if (!zip.Read(m.dataAt + read, in.data(), n)) break;
      read += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t n = out.size() - z.avail_out;
    total += n;
    if (total > m.uncompressed) break;
    crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, out.data(), n));
    if (n > 0 && !sink(out.data(), n)) return ContentsRead::kStopped;
  }
  if (status != Z_STREAM_END) {
    why = "its deflated data is damaged";
    return ContentsRead::kDamaged;
  }
  return ContentsRead::kDone;
}

// `oneCall` lets a member that fits in memory inflate in one call, which is fastest for the
// whole contents; a reader that wants only the first bytes streams instead, and reads only the
// compressed bytes that give them.
ContentsRead ReadMemberContents(BinaryReader& zip, const Entry& row, const ContentsSink& sink,
                                std::string& why, bool oneCall) {
  const auto m = ReadMember(zip, row, why);
  if (!m) return ContentsRead::kDamaged;
  if (const auto notHeld = NotHeldWhy(*m)) {
    why = *notHeld;
    return ContentsRead::kNotHeld;
  }
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  if (m->method == kStored) {
    if (m->compressed != m->uncompressed) {
      why = "its stored sizes differ";
      return ContentsRead::kDamaged;
    }
    tlIn.resize(static_cast<std::size_t>(std::min<std::uint64_t>(m->compressed, kBlock)));
    while (total < m->compressed) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m->compressed - total));
      if (!zip.Read(m->dataAt + total, tlIn.data(), n)) {
        why = "its data cannot be read";
        return ContentsRead::kDamaged;
      }
      crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, tlIn.data(), n));
      total += n;
      if (!sink(tlIn.data(), n)) return ContentsRead::kStopped;
    }
  } else if (oneCall && m->compressed <= kWhole && m->uncompressed <= kWhole) {
    thread_local std::unique_ptr<libdeflate_decompressor, Deleter> d(
        libdeflate_alloc_decompressor());
    tlIn.resize(static_cast<std::size_t>(m->compressed));
    tlOut.resize(static_cast<std::size_t>(m->uncompressed));
    if (!d || !zip.Read(m->dataAt, tlIn.data(), tlIn.size()) ||
        libdeflate_deflate_decompress(d.get(), tlIn.data(), tlIn.size(), tlOut.data(), tlOut.size(),
                                      nullptr) != LIBDEFLATE_SUCCESS) {
      why = "its deflated data is damaged";
      return ContentsRead::kDamaged;
    }
    total = tlOut.size();
    crc = static_cast<std::uint32_t>(libdeflate_crc32(0, tlOut.data(), tlOut.size()));
    if (crc == m->crc && !tlOut.empty() && !sink(tlOut.data(), tlOut.size()))
      return ContentsRead::kStopped;
  } else if (const ContentsRead r =
                 InflateStream(zip, *m, sink, crc, total, why, oneCall ? kBlock : kHeadBlock);
             r != ContentsRead::kDone) {
    return r;
  }
  if (total != m->uncompressed) {
    why = "its data does not have the size its header gives";
    return ContentsRead::kDamaged;
  }
  if (crc != m->crc) {
    why = "its CRC-32 does not match its data";
    return ContentsRead::kDamaged;
  }
  return ContentsRead::kDone;
}

ContentsRead ZipRead(BinaryReader& zip, const Entry& row, const ContentsSink& sink,
                     std::string& why) {
  return ReadMemberContents(zip, row, sink, why, true);
}

ContentsRead ZipReadHead(BinaryReader& zip, const Entry& row, const ContentsSink& sink,
                         std::string& why) {
  return ReadMemberContents(zip, row, sink, why, false);
}

// Deflates `length` bytes of `file` through zlib onto `out`, block by block; the CRC of what was
// read comes back in `crc`. The number of bytes written, or nothing.
std::optional<std::uint64_t> DeflateStream(const File& file, std::uint64_t length, File& out,
                                           std::uint32_t& crc) {
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  std::vector<unsigned char> in(kBlock), buffer(kBlock);
  std::uint64_t read = 0, written = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && read < length) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - read));
      if (!file.ReadAt(read, in.data(), n)) return std::nullopt;
      crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, in.data(), n));
      read += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    status = deflate(&z, read == length ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) return std::nullopt;
    const std::size_t n = buffer.size() - z.avail_out;
    if (!out.Append(buffer.data(), n)) return std::nullopt;
    written += n;
  }
  return written;
}

// The local extra field without its zip64 field: a fresh record's sizes fit its own header.
std::vector<unsigned char> ExtraWithoutZip64(const std::vector<unsigned char>& extra) {
  std::vector<unsigned char> kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::size_t size = LoadLe16(&extra[at + 2]);
    if (size > extra.size() - at - 4) break;
    if (LoadLe16(&extra[at]) != kZip64Tag)
      kept.insert(kept.end(), extra.begin() + static_cast<std::ptrdiff_t>(at),
                  extra.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    at += 4 + size;
  }
  kept.insert(kept.end(), extra.begin() + static_cast<std::ptrdiff_t>(at), extra.end());
  return kept;
}

std::optional<std::uint64_t> ZipWrite(BinaryReader& zip, const Entry& row, const File& file,
                                      File& out, std::string& why) {
  auto m = ReadMember(zip, row, why);
  if (!m) return std::nullopt;
  if (const auto notHeld = NotHeldWhy(*m)) {
    why = *notHeld;
    return std::nullopt;
  }
  if (m->zip64Sizes) {
    why = "its central directory keeps its sizes in zip64 form, which is not written anew";
    return std::nullopt;
  }
  const std::uint64_t length = file.Size();
  if (length >= kInZip64) {
    why = "a member of 4 GiB or more is not written";
    return std::nullopt;
  }
  // The member's name and extra field, as its local header stored them.
  std::vector<unsigned char> name(LoadLe16(&m->local[26])), extra(LoadLe16(&m->local[28]));
  if (!zip.Read(row.start + kLocalHeaderSize, name.data(), name.size()) ||
      !zip.Read(row.start + kLocalHeaderSize + name.size(), extra.data(), extra.size())) {
    why = "its local header cannot be read";
    return std::nullopt;
  }
  extra = ExtraWithoutZip64(extra);
  std::array<unsigned char, kLocalHeaderSize> header = m->local;
  // The sizes follow in the header: no data descriptor.
  StoreLe(&header[6], m->flags & ~kHasDescriptor & 0xFFFF, 2);
  StoreLe(&header[8], m->method, 2);
  StoreLe(&header[28], extra.size(), 2);
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  const std::uint64_t headerAt = out.Size();
  const auto fail = [&](const char* what) -> std::optional<std::uint64_t> {
    why = what;
    return std::nullopt;
  };
  const auto putHeader = [&] {
    StoreLe(&header[14], crc, 4);
    StoreLe(&header[18], compressed, 4);
    StoreLe(&header[22], length, 4);
    return out.Append(header.data(), header.size()) && out.Append(name.data(), name.size()) &&
           out.Append(extra.data(), extra.size());
  };
  if (length <= kWhole) {
    tlIn.resize(static_cast<std::size_t>(length));
    if (!file.ReadAt(0, tlIn.data(), tlIn.size())) return fail("its file cannot be read");
    crc = static_cast<std::uint32_t>(libdeflate_crc32(0, tlIn.data(), tlIn.size()));
    const std::vector<unsigned char>* data = &tlIn;
    if (m->method == kDeflated) {
      thread_local std::unique_ptr<libdeflate_compressor, Deleter> c(
          libdeflate_alloc_compressor(kLevel));
      if (!c) return fail("libdeflate could not start");
      tlOut.resize(libdeflate_deflate_compress_bound(c.get(), tlIn.size()));
      const std::size_t n = libdeflate_deflate_compress(c.get(), tlIn.data(), tlIn.size(),
                                                        tlOut.data(), tlOut.size());
      if (n == 0) return fail("libdeflate could not compress it");
      tlOut.resize(n);
      data = &tlOut;
    }
    compressed = data->size();
    if (!putHeader() || !out.Append(data->data(), data->size()))
      return fail("it could not be written");
  } else if (m->method == kStored) {
    tlIn.resize(kBlock);
    for (std::uint64_t at = 0; at < length;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - at));
      if (!file.ReadAt(at, tlIn.data(), n)) return fail("its file cannot be read");
      crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, tlIn.data(), n));
      at += n;
    }
    compressed = length;
    if (!putHeader() || CopyRange(file, 0, length, out) != static_cast<std::int64_t>(length))
      return fail("it could not be written");
  } else {
    // The CRC and size are known once the data is written: the header takes them then.
    if (!putHeader()) return fail("it could not be written");
    const auto written = DeflateStream(file, length, out, crc);
    if (!written) return fail("it could not be compressed and written");
    compressed = *written;
    if (compressed >= kInZip64) return fail("its compressed data would reach 4 GiB");
    StoreLe(&header[14], crc, 4);
    StoreLe(&header[18], compressed, 4);
    if (!out.WriteAt(headerAt + 14, &header[14], 8)) return fail("it could not be written");
  }
  return kLocalHeaderSize + name.size() + extra.size() + compressed;
}

}  // namespace

const MemberContents kZipMemberContents = {ZipNotHeld, ZipSize, ZipRead, ZipWrite, ZipReadHead};

}  // namespace kavix
