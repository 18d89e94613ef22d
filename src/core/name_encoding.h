// Names in archives are bytes in the code page of the tool that wrote them. A name encoding turns
// them into UTF-8 text for the table, listings and paths; the bytes themselves stay as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace kavix {

enum class NameEncoding : std::uint8_t {
  kAuto,  // chosen per archive from its names, see NameEncodingGuess
  kUtf8,
  kShiftJis,  // Windows code page 932: Shift-JIS with NEC and IBM extensions
  kCp1252,
  kCp437,
  kEucJp,
  kEucKr,    // read as Windows code page 949, which EUC-KR is a part of
  kGb18030,  // GBK and its extension GB18030
  kBig5,     // Windows code page 950
  kCp866,
  kKoi8R,
  kLatin1,
};
inline constexpr int kNameEncodingCount = static_cast<int>(NameEncoding::kLatin1) + 1;

// The name the option takes and listings show: "auto", "utf-8", "shift-jis", ...
std::string_view NameEncodingName(NameEncoding encoding);
// The encoding an option names, in any case; besides the shown names it takes the usual other
// names of the same code pages ("cp932", "sjis", "gbk", "utf8", "windows-1252", "iso-8859-1", ...).
std::optional<NameEncoding> ParseNameEncoding(std::string_view text);
// The names ParseNameEncoding takes, as "auto, utf-8, shift-jis, ...", for a usage message.
std::string NameEncodingList();

// Whether every byte is below 0x80. Such a name is the same text in every name encoding, and is
// taken as it is without a conversion.
bool IsAsciiName(std::string_view name);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Turns the names of one archive into UTF-8 text in one encoding. A byte that names no character
// in it (an illegal or incomplete sequence, an unassigned code, or a byte the code page leaves
// undefined) appears as "%" and two upper-case hexadecimal digits. Each byte below 0x80 is its
// ASCII character in every encoding here, also the second byte of a double-byte character never
// stands alone: 0x5C is "\" (in Shift-JIS too, where some fonts draw it as a yen sign), so a
// name splits into folders only at a separator character of its text.
// One decoder serves one thread at a time.
class NameDecoder {
 public:
  // kAuto is decoded as UTF-8: resolve it with NameEncodingGuess first.
  explicit NameDecoder(NameEncoding encoding);
  ~NameDecoder();
  NameDecoder(NameDecoder&&) noexcept;
  NameDecoder& operator=(NameDecoder&&) noexcept;

  NameEncoding Encoding() const { return encoding_; }
  // Appends the text of `name` to `out`. False when some byte did not decode.
  bool AppendText(std::string& out, std::string_view name);
  std::string Text(std::string_view name) {
    std::string out;
    AppendText(out, name);
    return out;
  }
  // Whether every byte of `name` decodes.
  bool Decodes(std::string_view name);

 private:
  struct State;
  NameEncoding encoding_;
  std::unique_ptr<State> state_;
};

// The text of one name; a NameDecoder is quicker for many.
std::string DecodeName(std::string_view name, NameEncoding encoding);

// What `auto` takes for an archive, fed each of its names: UTF-8 when every name is valid UTF-8
// (names of plain ASCII are), else Shift-JIS when every name is valid in code page 932 and one
// holds a double-byte character, else the fallback: code page 1252, or for ZIP names 437 as the
// ZIP format says.
class NameEncodingGuess {
 public:
  static constexpr NameEncoding kFallback = NameEncoding::kCp1252;
  static constexpr NameEncoding kZipFallback = NameEncoding::kCp437;

  explicit NameEncodingGuess(NameEncoding fallback = kFallback);
  void Add(std::string_view name);
  // When the choice is the fallback whatever names follow.
  bool Settled() const { return !utf8_ && !shiftJis_; }
  NameEncoding Result() const;
  // Whether the name holds a byte that in code page 932 begins or ends a double-byte character
  // and no single-byte one.
  static bool HoldsDoubleByte(std::string_view name);

 private:
  NameEncoding fallback_;
  bool utf8_ = true;
  bool shiftJis_ = true;
  bool doubleByte_ = false;
  std::optional<NameDecoder> shiftJisDecoder_;  // opened at the first name that needs it
};

}  // namespace kavix
