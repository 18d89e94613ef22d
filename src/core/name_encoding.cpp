#include "core/name_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kavix {

namespace {

struct EncodingInfo {
  NameEncoding encoding;
  const char* name;       // the shown name
  const char* converter;  // ICU's name of the table, exact so that no alias picks another one
  const char* aliases;    // other names users give the same code page, space-separated
};

constexpr std::array<EncodingInfo, kNameEncodingCount> kEncodings{{
    {NameEncoding::kAuto, "auto", nullptr, ""},
    {NameEncoding::kUtf8, "utf-8", "UTF-8", "utf8"},
    {NameEncoding::kShiftJis, "shift-jis", "ibm-943_P15A-2003",
     "cp932 windows-932 shift_jis sjis ms932"},
    {NameEncoding::kCp1252, "cp1252", "ibm-5348_P100-1997", "windows-1252"},
    {NameEncoding::kCp437, "cp437", "ibm-437_P100-1995", "ibm437"},
    {NameEncoding::kEucJp, "euc-jp", "ibm-33722_P12A_P12A-2009_U2", "eucjp"},
    {NameEncoding::kEucKr, "euc-kr", "windows-949-2000", "euckr cp949 windows-949 uhc"},
    {NameEncoding::kGb18030, "gb18030", "gb18030", "gbk cp936 windows-936 gb2312"},
    {NameEncoding::kBig5, "big5", "windows-950-2000", "cp950 windows-950"},
    {NameEncoding::kCp866, "cp866", "ibm-866_P100-1995", "ibm866"},
    {NameEncoding::kKoi8R, "koi8-r", "ibm-878_P100-1996", "koi8r"},
    {NameEncoding::kLatin1, "latin-1", "ISO-8859-1", "latin1 iso-8859-1 iso8859-1"},
}};

const EncodingInfo& Info(NameEncoding encoding) {
  return kEncodings[static_cast<std::size_t>(encoding)];
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// "%" and the byte in two upper-case hexadecimal digits, into the three chars at `to`.
void WriteEscape(char* to, unsigned byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  to[0] = '%';
  to[1] = kHex[byte >> 4];
  to[2] = kHex[byte & 0xF];
}

void AppendEscape(std::string& out, unsigned byte) {
  char escape[3];
  WriteEscape(escape, byte);
  out.append(escape, 3);
}

// ICU calls this for each byte sequence that names no character; it writes the escape of each
// of its bytes in place of the character and notes the failure.
void EscapeUndecodable(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // resets and closes: nothing to write
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *error = U_ZERO_ERROR;  // a write is refused while the error stands
  for (int32_t i = 0; i < length; ++i) {
    char escape[3];
    WriteEscape(escape, static_cast<unsigned char>(codeUnits[i]));
    const UChar units[3] = {static_cast<UChar>(escape[0]), static_cast<UChar>(escape[1]),
                            static_cast<UChar>(escape[2])};
    ucnv_cbToUWriteUChars(args, units, 3, 0, error);
  }
}

// The IBM tables of code pages 437, 866 and 932 exchange three control codes (0x1A, 0x1C,
// 0x7F) the way IBM PCs drew them; the code pages themselves, as Windows reads them and as every
// ASCII name is taken, keep them in place.
std::uint32_t UnswapControl(std::uint32_t c) {
  switch (c) {
    case 0x1C:
      return 0x1A;
    case 0x7F:
      return 0x1C;
    case 0x1A:
      return 0x7F;
    default:
      return c;
  }
}

bool SwapsControls(NameEncoding e) {
  return e == NameEncoding::kShiftJis || e == NameEncoding::kCp437 || e == NameEncoding::kCp866;
}

}  // namespace

std::string_view NameEncodingName(NameEncoding encoding) {
  return Info(encoding).name;
}

std::optional<NameEncoding> ParseNameEncoding(std::string_view text) {
  for (const EncodingInfo& info : kEncodings) {
    if (SameIgnoringCase(text, info.name)) return info.encoding;
    std::string_view aliases = info.aliases;
    while (!aliases.empty()) {
      const std::size_t space = aliases.find(' ');
      if (SameIgnoringCase(text, aliases.substr(0, space))) return info.encoding;
      aliases = space == std::string_view::npos ? "" : aliases.substr(space + 1);
    }
  }
  return std::nullopt;
}

std::string NameEncodingList() {
  std::string list;
  for (const EncodingInfo& info : kEncodings) {
    if (!list.empty()) list += ", ";
    list += info.name;
    // Code pages better known by another name are listed by both.
    if (info.encoding == NameEncoding::kShiftJis || info.encoding == NameEncoding::kGb18030) {
      std::string_view aliases = info.aliases;
      list.append(" (").append(aliases.substr(0, aliases.find(' '))).append(")");
    }
  }
  return list;
}

bool IsAsciiName(std::string_view name) {
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    if (word & 0x8080808080808080u) return false;
  }
  for (; i < name.size(); ++i)
    if (static_cast<unsigned char>(name[i]) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (n - i < length || p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

struct NameDecoder::State {
  UConverter* converter = nullptr;
  bool failed = false;  // set by EscapeUndecodable
  bool swapsControls = false;
  bool escapesC1 = false;
  std::vector<UChar> units;
  std::string scratch;  // the text Decodes makes and drops
  ~State() {
    if (converter) ucnv_close(converter);
  }
};

NameDecoder::NameDecoder(NameEncoding encoding)
    : encoding_(encoding == NameEncoding::kAuto ? NameEncoding::kUtf8 : encoding),
      state_(std::make_unique<State>()) {
  UErrorCode error = U_ZERO_ERROR;
  state_->converter = ucnv_open(Info(encoding_).converter, &error);
  if (U_SUCCESS(error))
    ucnv_setToUCallBack(state_->converter, EscapeUndecodable, &state_->failed, nullptr, nullptr,
                        &error);
  // These tables give a lone byte 0x80-0x9F that their code page leaves undefined (five in 1252;
  // the EUC forms and 950 read them as ISO 2022's C1 controls) the control code of the same
  // number: a byte that names no character. Only Latin-1 defines them so, and UTF-8 reaches them
  // through two bytes.
  state_->escapesC1 = encoding_ != NameEncoding::kLatin1 && encoding_ != NameEncoding::kUtf8;
  state_->swapsControls = SwapsControls(encoding_);
  // The converters are built into the program's ICU data: one missing is a broken build, which
  // must not pass for names that do not decode.
  if (U_FAILURE(error))
    throw std::runtime_error("this build lacks the name encoding " +
                             std::string(NameEncodingName(encoding_)) + " (" + u_errorName(error) +
                             ")");
}

NameDecoder::~NameDecoder() = default;
NameDecoder::NameDecoder(NameDecoder&&) noexcept = default;
NameDecoder& NameDecoder::operator=(NameDecoder&&) noexcept = default;

bool NameDecoder::AppendText(std::string& out, std::string_view name) {
  if (IsAsciiName(name) || (encoding_ == NameEncoding::kUtf8 && IsValidUtf8(name))) {
    out += name;
    return true;
  }
  State& s = *state_;
  // Each byte becomes at most one UTF-16 unit or one escape of three.
  if (s.units.size() < 3 * name.size()) s.units.resize(3 * name.size());
  s.failed = false;
  UChar* target = s.units.data();
  const char* source = name.data();
  UErrorCode error = U_ZERO_ERROR;
  // The end of the name ends the conversion, which leaves the converter ready for the next.
  ucnv_toUnicode(s.converter, &target, s.units.data() + s.units.size(), &source,
                 name.data() + name.size(), nullptr, true, &error);
  if (U_FAILURE(error)) {
    ucnv_resetToUnicode(s.converter);
    for (char c : name) AppendEscape(out, static_cast<unsigned char>(c));
    return false;
  }
  const auto count = static_cast<std::size_t>(target - s.units.data());
  bool failed = s.failed;
  // A unit takes at most three bytes of UTF-8, a pair of them four.
  const std::size_t start = out.size();
  out.resize(start + 3 * count);
  char* text = out.data() + start;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t c;
    U16_NEXT(s.units.data(), i, count, c);
    if (c < 0x80) {
      text[at++] = static_cast<char>(s.swapsControls ? UnswapControl(c) : c);
    } else if (c <= 0x9F && s.escapesC1) {
      WriteEscape(text + at, c);
      at += 3;
      failed = true;
    } else {
      U8_APPEND_UNSAFE(text, at, c);
    }
  }
  out.resize(start + at);
  return !failed;
}

bool NameDecoder::Decodes(std::string_view name) {
  if (IsAsciiName(name)) return true;
  state_->scratch.clear();
  return AppendText(state_->scratch, name);
}

std::string DecodeName(std::string_view name, NameEncoding encoding) {
  if (IsAsciiName(name)) return std::string(name);
  return NameDecoder(encoding).Text(name);
}

NameEncodingGuess::NameEncodingGuess(NameEncoding fallback) : fallback_(fallback) {}

void NameEncodingGuess::Add(std::string_view name) {
  if (Settled() || IsAsciiName(name)) return;
  if (utf8_ && !IsValidUtf8(name)) utf8_ = false;
  if (!shiftJis_) return;
  if (!shiftJisDecoder_) shiftJisDecoder_.emplace(NameEncoding::kShiftJis);
  if (!shiftJisDecoder_->Decodes(name)) {
    shiftJis_ = false;
    shiftJisDecoder_.reset();
    return;
  }
  if (!doubleByte_) doubleByte_ = HoldsDoubleByte(name);
}

bool NameEncodingGuess::HoldsDoubleByte(std::string_view name) {
  // Each byte 0x81-0x9F or 0xE0-0xFC begins a double-byte character or ends one.
  for (char b : name) {
    const auto c = static_cast<unsigned char>(b);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) return true;
  }
  return false;
}

NameEncoding NameEncodingGuess::Result() const {
  if (utf8_) return NameEncoding::kUtf8;
  if (shiftJis_ && doubleByte_) return NameEncoding::kShiftJis;
  return fallback_;
}

}  // namespace kavix
