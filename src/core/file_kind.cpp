/*
 * Names a file's kind from its first bytes, so a message can say what a file that is not an
 * archive really is. The signature table is scanned from top to bottom and the first entry whose
 * bytes sit at its offset wins. Only when no entry matches does the text check run, and it gives
 * "a text file" or else "".
 */
#include "core/file_kind.h"

#include <algorithm>
#include <string_view>

namespace kavix {

namespace {

// One known kind: `bytes` must appear exactly at `offset` from the file's start, and `kind` is the
// text returned.
struct Signature {
  std::size_t offset;
  std::string_view bytes;
  const char* kind;
};

// Signatures of the files most often renamed by mistake, each a few bytes at a fixed place.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n", "a PNG image"},
    {0, "\xff\xd8\xff", "a JPEG image"},
    {0, "GIF8", "a GIF image"},
    {0, "BM", "a BMP image"},
    {0, "PK\x03\x04", "a ZIP archive"},
    {0, "PK\x05\x06", "a ZIP archive"},
    {0, "7z\xbc\xaf\x27\x1c", "a 7-Zip archive"},
    {0, "Rar!\x1a\x07", "a RAR archive"},
    {0, "\x1f\x8b", "a gzip file"},
    {0, "%PDF", "a PDF document"},
    {0,
     "\x7f"
     "ELF",
     "a program (ELF)"},
    {0, "MZ", "a Windows program"},
    {0, "OggS", "an Ogg audio or video file"},
    {0, "ID3", "an MP3 audio file"},
    {0, "fLaC", "a FLAC audio file"},
    {8, "WAVE", "a WAV audio file"},
    {8, "AVI ", "an AVI video"},
    {4, "ftyp", "an MP4 video"},
    {0, "IWAD", "a WAD archive"},
    {0, "PWAD", "a WAD archive"},
    {0, "PACK", "a PAK archive"},
    {0, "\xef\xbb\xbf", "a text file"},
};

// Printable ASCII and UTF-8 bytes, tabs and line ends: what a text file starts with.
bool LooksLikeText(const unsigned char* head, std::size_t length) {
  // An empty head is never text. Every byte from 0x20 up counts, which takes in UTF-8 sequences;
  // DEL and every other control byte except tab and line ends rule text out, so "ab\tc" is text
  // and a head with a zero byte gives "".
  return length > 0 &&
         std::all_of(
             head, head + length,
             [](unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }) &&
         std::none_of(head, head + length, [](unsigned char c) { return c == 0x7f; });
}

}  // namespace

std::string FileKindOf(const unsigned char* head, std::size_t length) {
  const std::string_view bytes(reinterpret_cast<const char*>(head), length);
  for (const Signature& s : kSignatures)
    if (bytes.size() >= s.offset + s.bytes.size() &&
        bytes.substr(s.offset, s.bytes.size()) == s.bytes)
      return s.kind;
  return LooksLikeText(head, length) ? "a text file" : "";
}

}  // namespace kavix
