/*
 * Turns a TOML layout description into a LayoutDescription, or into one error message of the form
 * "file:line:column: what". Reader wraps one table and its dotted path, so each typed lookup can
 * refuse a bad value at the value's own position. Checker confirms that names given elsewhere
 * refer to fields already read from `[header]`. ParseLayoutDescription runs the section readers in
 * a fixed order, because later sections test flags that earlier ones set. Any refusal is thrown as
 * a Refusal and caught at the top, so the first mistake found ends the parse.
 */
#include "readers/layout_description.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

// The parser is compiled into this file alone: the command line is one static program.
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
// toml++ checks some of its own preconditions with assert() before it reports an input's mistake
// (a table header "[ }"): the shipped, optimised build compiles those checks out and reports the
// mistake with its line and column. Every build reads descriptions as the shipped one does.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

namespace kavix {

// The first byte past everything the header reads: the end of the furthest field or of the magic
// text at magicAt. For example, a field at 8 of width 4 ends at 12, and magic "ABCD" at 0 ends at
// 4, so the result is 12. With no fields and no magic it is 0.
std::uint64_t LayoutDescription::HeaderEnd() const {
  std::uint64_t end = 0;
  for (const HeaderField& f : header) end = std::max(end, f.word.at + f.word.width);
  for (const std::string& m : magic) end = std::max(end, magicAt + m.size());
  return end;
}

namespace {

// Offsets and counts beyond this are refused as mistakes: no file is that large.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 48;
// The longest magic text accepted, in bytes; the message in ReadDetection repeats this 16.
constexpr std::size_t kMagicLimit = 16;
// Bounds a record's size and any offset or `also_at` inside a record.
constexpr std::uint64_t kRecordLimit = 1 << 16;
// Each rebuilt entry may be followed by this many zeros less one: no layout pads to more than a
// few sectors, and a larger multiple would make a rebuild write without end.
constexpr std::uint64_t kAlignLimit = 1 << 16;
// A made-up name is a file's name: every row and IndexLog line carries one.
constexpr std::size_t kPatternLimit = 255;

// Carries the position and text of a refused value up to ParseLayoutDescription, which turns it
// into the error message.
struct Refusal {
  toml::source_position at;
  std::string what;
};

// Only the start of the region is kept, so the message points at the first character of the
// offending key or value.
[[noreturn]] void Refuse(const toml::source_region& where, std::string what) {
  throw Refusal{where.begin, std::move(what)};
}

// Builds the dotted name used in messages: ("", "name") gives "name", and ("record", "start")
// gives "record.start".
std::string Joined(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// Holds a reference to its table, so the parsed root must outlive every Reader made from it, as it
// does inside ParseLayoutDescription.
class Reader {
 public:
  Reader(const toml::table& t, std::string path) : table_(t), path_(std::move(path)) {}

  // Every key of the table must be one of `known`.
  void OnlyKeys(std::initializer_list<std::string_view> known) const {
    // Keys are compared by exact text, so a misspelt or differently cased key is refused at the
    // key's own position.
    for (auto&& [key, value] : table_)
      if (std::find(known.begin(), known.end(), key.str()) == known.end())
        Refuse(key.source(), "unknown key `" + Joined(path_, key.str()) + "`");
  }

  const toml::node* Node(std::string_view key) const { return table_.get(key); }
  bool Has(std::string_view key) const { return Node(key) != nullptr; }
  std::string Name(std::string_view key) const { return "`" + Joined(path_, key) + "`"; }
  // When the key is absent, this falls back to the table's own region, so a missing-key message
  // points at the table that lacks it.
  const toml::source_region& Where(std::string_view key) const {
    const toml::node* n = Node(key);
    return n ? n->source() : table_.source();
  }

  [[noreturn]] void Missing(std::string_view key) const {
    Refuse(table_.source(), Name(key) + " is missing");
  }

  // An absent key gives nullopt for the caller to default or refuse. A present key must be a
  // non-negative integer no larger than `limit`; with limit 8, a value of 9 is refused.
  std::optional<std::uint64_t> Number(std::string_view key, std::uint64_t limit) const {
    const toml::node* n = Node(key);
    if (!n) return std::nullopt;
    const auto v = n->value<std::int64_t>();
    if (!n->is_integer() || !v || *v < 0)
      Refuse(n->source(), Name(key) + " must be a number of 0 or more");
    if (static_cast<std::uint64_t>(*v) > limit)
      Refuse(n->source(), Name(key) + " must be at most " + std::to_string(limit));
    return static_cast<std::uint64_t>(*v);
  }
  // The fallback is returned as is when the key is absent, without a check against `limit`. With
  // no fallback, an absent key is refused as missing. Zero is refused like any negative number.
  std::uint64_t Positive(std::string_view key, std::uint64_t limit,
                         std::optional<std::uint64_t> fallback = std::nullopt) const {
    const toml::node* n = Node(key);
    if (!n) {
      if (fallback) return *fallback;
      Missing(key);
    }
    const auto v = n->value<std::int64_t>();
    if (!n->is_integer() || !v || *v <= 0)
      Refuse(n->source(), Name(key) + " must be a positive number");
    if (static_cast<std::uint64_t>(*v) > limit)
      Refuse(n->source(), Name(key) + " must be at most " + std::to_string(limit));
    return static_cast<std::uint64_t>(*v);
  }
  // An absent key gives nullopt, and any non-string value is refused. Callers that use `*` on the
  // result have already checked that the key exists.
  std::optional<std::string> Text(std::string_view key) const {
    const toml::node* n = Node(key);
    if (!n) return std::nullopt;
    if (!n->is_string()) Refuse(n->source(), Name(key) + " must be a text in quotes");
    return std::string(*n->value<std::string_view>());
  }
  bool Flag(std::string_view key, bool fallback) const {
    const toml::node* n = Node(key);
    if (!n) return fallback;
    if (!n->is_boolean()) Refuse(n->source(), Name(key) + " must be true or false");
    return *n->value<bool>();
  }
  // A text, or a list of texts.
  std::vector<std::string> Texts(std::string_view key) const {
    std::vector<std::string> out;
    const toml::node* n = Node(key);
    if (!n) return out;
    if (n->is_string()) {
      out.emplace_back(*n->value<std::string_view>());
      return out;
    }
    const toml::array* a = n->as_array();
    if (!a) Refuse(n->source(), Name(key) + " must be a text or a list of texts");
    for (const toml::node& e : *a) {
      if (!e.is_string()) Refuse(e.source(), Name(key) + " must hold only texts");
      out.emplace_back(*e.value<std::string_view>());
    }
    return out;
  }
  // An optional table that is absent still yields a Reader, over a shared empty table, so later
  // lookups report nothing present and OnlyKeys passes. Its path still names the section for
  // messages.
  Reader Table(std::string_view key, bool required) const {
    const toml::node* n = Node(key);
    if (!n) {
      if (required) Missing(key);
      return Reader(Empty(), Joined(path_, key));
    }
    const toml::table* t = n->as_table();
    if (!t) Refuse(n->source(), Name(key) + " must be a table");
    return Reader(*t, Joined(path_, key));
  }
  const toml::table& Raw() const { return table_; }
  const std::string& Path() const { return path_; }

 private:
  // A function-local static, so the empty table outlives every Reader that refers to it.
  static const toml::table& Empty() {
    static const toml::table empty;
    return empty;
  }
  const toml::table& table_;
  std::string path_;
};

// `at` is required. `width` defaults to 4 and `endian` to "le". Positive first caps the width at
// 8, and the set check then refuses values such as 3.
WordAt ReadWord(const Reader& r, std::uint64_t offsetLimit) {
  WordAt w;
  const auto at = r.Number("at", offsetLimit);
  if (!at) r.Missing("at");
  w.at = *at;
  w.width = static_cast<unsigned>(r.Positive("width", 8, 4));
  if (w.width != 1 && w.width != 2 && w.width != 4 && w.width != 8)
    Refuse(r.Where("width"), r.Name("width") + " must be 1, 2, 4 or 8");
  const std::string endian = r.Text("endian").value_or("le");
  if (endian != "le" && endian != "be")
    Refuse(r.Where("endian"), r.Name("endian") + " must be \"le\" or \"be\"");
  w.bigEndian = endian == "be";
  return w;
}

// "File-###.dat": the run of '#' is the number, as many digits at least.
MadeUpNames ReadPattern(const Reader& r, std::string_view key, std::uint64_t first) {
  // Only called where `key` is present, so the dereference has a value. For "File-###.dat" this
  // gives the prefix "File-", 3 digits and the suffix ".dat". A pattern without '#', or with a
  // second run such as "A#B#", is refused.
  const std::string pattern = *r.Text(key);
  if (pattern.size() > kPatternLimit)
    Refuse(r.Where(key),
           r.Name(key) + " must be at most " + std::to_string(kPatternLimit) + " bytes");
  const auto hash = pattern.find('#');
  const auto end = pattern.find_first_not_of('#', hash);
  const auto digits = (end == std::string::npos ? pattern.size() : end) - hash;
  if (hash == std::string::npos || pattern.find('#', hash + digits) != std::string::npos ||
      digits > kMadeUpDigitsRoom)
    Refuse(r.Where(key), r.Name(key) + " must hold one run of up to 10 '#' for the number");
  return {pattern.substr(0, hash), static_cast<int>(digits), pattern.substr(hash + digits),
          static_cast<std::uint32_t>(first)};
}

// Must only be used after ReadHeader, since it searches d.header as read so far.
class Checker {
 public:
  explicit Checker(LayoutDescription& d) : d_(d) {}

  void HeaderNamed(const Reader& r, std::string_view key, const std::string& field) const {
    for (const HeaderField& f : d_.header)
      if (f.name == field) return;
    Refuse(r.Where(key), r.Name(key) + " names no header field `" + field + "`");
  }
  // An absent key gives an empty string, which the description treats as "no field". A present key
  // must name a header field.
  std::string FieldName(const Reader& r, std::string_view key) const {
    auto name = r.Text(key);
    if (!name) return {};
    HeaderNamed(r, key, *name);
    return *name;
  }

 private:
  LayoutDescription& d_;
};

// `detect` is required and must have exactly one of `extensions` and `names`: both at once, or
// neither, is refused. Each magic text must be 1 to 16 bytes, and `magic_at` defaults to 0.
void ReadDetection(const Reader& root, LayoutDescription& d) {
  const Reader r = root.Table("detect", true);
  r.OnlyKeys({"extensions", "names", "magic", "magic_at"});
  d.extensions = r.Texts("extensions");
  d.names = r.Texts("names");
  if (d.extensions.empty() == d.names.empty())
    Refuse(r.Raw().source(), "`detect` needs one of `extensions` and `names`");
  d.magic = r.Texts("magic");
  for (const std::string& m : d.magic)
    if (m.empty() || m.size() > kMagicLimit)
      Refuse(r.Where("magic"), "`detect.magic` must be 1 to 16 bytes");
  d.magicAt = r.Number("magic_at", kOffsetLimit).value_or(0);
}

// `[header]` is optional. Each of its keys is a sub-table giving one named word, and the fields
// are stored in the order the table yields them.
void ReadHeader(const Reader& root, LayoutDescription& d) {
  const Reader r = root.Table("header", false);
  for (auto&& [key, value] : r.Raw()) {
    const toml::table* t = value.as_table();
    if (!t) Refuse(value.source(), r.Name(key.str()) + " must be a table");
    const Reader field(*t, Joined("header", key.str()));
    field.OnlyKeys({"at", "width", "endian"});
    d.header.push_back({std::string(key.str()), ReadWord(field, kOffsetLimit)});
  }
}

// Must run before ReadRecord and ReadRebuild, which test countFrom and tableAfterData. `start` is
// either a header field's name (a string) or a fixed offset; `start_plus` is then added to it.
void ReadTable(const Reader& root, LayoutDescription& d, const Checker& check) {
  const Reader r = root.Table("table", true);
  r.OnlyKeys(
      {"start", "start_plus", "count", "count_from_length", "after_data", "end", "end_zero"});
  if (const toml::node* start = r.Node("start"); start && start->is_string())
    d.tableStart.field = check.FieldName(r, "start");
  else if (const auto n = r.Number("start", kOffsetLimit))
    d.tableStart.plus = *n;
  else
    r.Missing("start");
  // With `start = 16` and `start_plus = 4`, plus ends at 20. With a field as start, plus holds
  // only the added 4.
  d.tableStart.plus += r.Number("start_plus", kOffsetLimit).value_or(0);
  const bool endZero = r.Flag("end_zero", false);
  // `end_zero = false` is refused outright rather than taken to mean "not set".
  if (r.Has("end_zero") && !endZero)
    Refuse(r.Where("end_zero"), "`table.end_zero` can only be true");
  // The bools are summed as integers, so exactly one way of counting must be given. For example,
  // `count` together with `end` sums to 2 and is refused.
  if (r.Has("count") + r.Has("count_from_length") + r.Has("end") + endZero != 1)
    Refuse(r.Raw().source(),
           "`table` needs one of `count`, `count_from_length`, `end` and `end_zero`");
  if (r.Has("count_from_length")) {
    d.countFrom = CountFrom::kLength;
    d.countField = check.FieldName(r, "count_from_length");
  } else if (r.Has("end")) {
    d.countFrom = CountFrom::kEndRecord;
    const Reader end = r.Table("end", true);
    end.OnlyKeys({"field", "value"});
    const auto field = end.Text("field");
    if (!field) end.Missing("field");
    if (*field != "start" && *field != "length")
      Refuse(end.Where("field"), "`table.end.field` must be \"start\" or \"length\"");
    d.endMark = *field == "start" ? EndMark::kStart : EndMark::kLength;
    // The limit is the largest value a TOML integer can hold.
    const auto value = end.Number("value", std::numeric_limits<std::uint64_t>::max() >> 1);
    if (!value) end.Missing("value");
    d.endValue = *value;
  } else if (endZero) {
    d.countFrom = CountFrom::kEndRecord;
    d.endMark = EndMark::kZero;
  } else if (r.Node("count")->is_string() &&
             *r.Node("count")->value<std::string_view>() == "until_first_data") {
    d.countFrom = CountFrom::kUntilFirstData;
  } else if (r.Node("count")->is_string()) {
    d.countFrom = CountFrom::kField;
    d.countField = check.FieldName(r, "count");
  } else {
    d.count = *r.Number("count", std::numeric_limits<std::uint32_t>::max());
  }
  d.tableAfterData = r.Flag("after_data", false);
}

// Reads d.tableAfterData and d.countFrom, so ReadTable must already have run. `pos_at` must fall
// within the record.
void ReadRecord(const Reader& root, LayoutDescription& d, const Checker& check) {
  const Reader r = root.Table("record", true);
  r.OnlyKeys({"size", "start", "length", "name", "pos_at"});
  d.recordSize = r.Positive("size", kRecordLimit);
  d.posAt = r.Number("pos_at", d.recordSize - 1).value_or(0);
  // Refuses a word that runs past the record. With size 16, at 14 and width 4, the word ends at 18
  // and is refused.
  const auto inside = [&](const Reader& part, std::uint64_t at, std::uint64_t width) {
    if (at + width > d.recordSize)
      Refuse(part.Raw().source(), "`" + part.Path() + "` lies outside the record's " +
                                      std::to_string(d.recordSize) + " bytes");
  };

  // When starts follow one another, only `align` is read; otherwise the start is a word in the
  // record, scaled by `unit` and optionally relative to a header field named by `base`.
  const Reader start = r.Table("start", true);
  d.startsFollow = start.Flag("follows", false);
  if (d.startsFollow) {
    start.OnlyKeys({"follows", "align"});
    d.followAlign = start.Positive("align", kAlignLimit, 1);
  } else {
    start.OnlyKeys({"follows", "at", "width", "endian", "unit", "base", "also_at"});
    d.start.word = ReadWord(start, kRecordLimit);
    d.start.unit = start.Positive("unit", kOffsetLimit, 1);
    d.start.base = check.FieldName(start, "base");
    d.start.alsoAt = start.Number("also_at", kRecordLimit);
    inside(start, d.start.word.at, d.start.word.width);
    // `also_at` is a second copy of the same word, so it has to fit the same width.
    if (d.start.alsoAt) inside(start, *d.start.alsoAt, d.start.word.width);
  }

  const Reader length = r.Table("length", true);
  length.OnlyKeys({"at", "width", "endian", "unit", "also_at"});
  d.size.word = ReadWord(length, kRecordLimit);
  d.size.unit = length.Positive("unit", kOffsetLimit, 1);
  d.size.alsoAt = length.Number("also_at", kRecordLimit);
  inside(length, d.size.word.at, d.size.word.width);
  if (d.size.alsoAt) inside(length, *d.size.alsoAt, d.size.word.width);

  // A name is given in exactly one of four ways: it follows the record, is found at an offset, is
  // made up from a pattern, or lies at a fixed place in the record.
  const Reader name = r.Table("name", true);
  name.OnlyKeys({"at", "width", "pattern", "first", "log_pattern", "log_first", "follows", "length",
                 "numbered", "offset", "base"});
  if (name.Has("base") && !name.Has("offset"))
    Refuse(name.Where("base"), "`record.name.base` needs `offset`");
  d.nameFollows = name.Flag("follows", false);
  if (name.Has("length") && !d.nameFollows)
    Refuse(name.Where("length"), "`record.name.length` needs `follows = true`");
  if (d.nameFollows) {
    if (name.Has("length")) {
      const Reader counted = name.Table("length", true);
      counted.OnlyKeys({"at", "width", "endian"});
      d.nameLength = ReadWord(counted, kRecordLimit);
      inside(counted, d.nameLength->at, d.nameLength->width);
    }
    // Each key that belongs to another way of naming is refused, so `follows` stands alone apart
    // from `length`.
    for (const char* key :
         {"at", "width", "pattern", "first", "log_pattern", "log_first", "numbered", "offset"})
      if (name.Has(key))
        Refuse(name.Where(key), "`record.name.follows` cannot go with " + name.Name(key));
    // Where each record lies is known only once the names before it are read.
    if (d.startsFollow)
      Refuse(name.Where("follows"), "`record.name.follows` cannot go with `record.start.follows`");
    if (d.tableAfterData)
      Refuse(name.Where("follows"), "`record.name.follows` cannot go with `table.after_data`");
    if (d.countFrom == CountFrom::kLength)
      Refuse(name.Where("follows"),
             "`record.name.follows` cannot go with `table.count_from_length`");
    // Returns early because none of the other naming ways apply.
    return;
  }
  d.namesMadeUp = name.Has("pattern");
  d.nameInBlock = name.Has("offset");
  // Outside `follows`, exactly one of `at`, `pattern` and `offset` is required; this sum works
  // like the one in ReadTable.
  if (d.namesMadeUp + name.Has("at") + d.nameInBlock != 1)
    Refuse(name.Raw().source(), "`record.name` needs one of `at`, `pattern` and `offset`");
  if (d.nameInBlock) {
    if (name.Has("width")) Refuse(name.Where("width"), "`record.name.width` needs `at`");
    for (const char* key : {"first", "log_pattern", "log_first"})
      if (name.Has(key)) Refuse(name.Where(key), name.Name(key) + " needs `pattern`");
    if (name.Has("numbered")) d.numberedNames = ReadPattern(name, "numbered", 1);
    const Reader offset = name.Table("offset", true);
    offset.OnlyKeys({"at", "width", "endian"});
    d.nameOffset = ReadWord(offset, kRecordLimit);
    inside(offset, d.nameOffset.at, d.nameOffset.width);
    // A string base names a header field; otherwise it is a fixed number that defaults to 0.
    if (const toml::node* base = name.Node("base"); base && base->is_string())
      d.nameBase.field = check.FieldName(name, "base");
    else
      d.nameBase.plus = name.Number("base", kOffsetLimit).value_or(0);
    return;
  }
  if (d.namesMadeUp) {
    if (name.Has("width")) Refuse(name.Where("width"), "`record.name.width` needs `at`");
    if (name.Has("numbered"))
      Refuse(name.Where("numbered"), "`record.name.numbered` needs `at` or `offset`");
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // Made-up numbers start at `first`, which defaults to 0.
    d.rowNames = ReadPattern(name, "pattern", name.Number("first", limit).value_or(0));
    // Without `log_pattern`, the IndexLog names copy the row names, and `log_first` can still
    // change where their numbering starts.
    d.logNames = name.Has("log_pattern")
                     ? ReadPattern(name, "log_pattern", name.Number("log_first", limit).value_or(0))
                     : d.rowNames;
    if (!name.Has("log_pattern") && name.Has("log_first"))
      d.logNames.first = static_cast<std::uint32_t>(*name.Number("log_first", limit));
  } else {
    for (const char* key : {"first", "log_pattern", "log_first"})
      if (name.Has(key)) Refuse(name.Where(key), name.Name(key) + " needs `pattern`");
    if (name.Has("numbered")) d.numberedNames = ReadPattern(name, "numbered", 1);
    // `at` is present here, since the sum check left only this way. `width` has no fallback, so it
    // is required.
    d.nameField.at = *name.Number("at", kRecordLimit);
    d.nameField.width = static_cast<unsigned>(name.Positive("width", kRecordLimit));
    inside(name, d.nameField.at, d.nameField.width);
  }
}

// Uses d.name for the default `too_short` text, so `name` must be set before this runs.
void ReadRows(const Reader& root, LayoutDescription& d) {
  const Reader r = root.Table("rows", false);
  r.OnlyKeys({"dummy_file", "empty_size", "too_short", "encoding"});
  d.headerText = r.Text("too_short").value_or("a " + d.name + " header");
  d.dummyFile = r.Flag("dummy_file", false);
  const std::string empty = r.Text("empty_size").value_or("1 KB");
  if (empty != "0 KB" && empty != "1 KB")
    Refuse(r.Where("empty_size"), "`rows.empty_size` must be \"0 KB\" or \"1 KB\"");
  d.zeroShowsZero = empty == "0 KB";
  // An encoding that ParseNameEncoding does not know, or the automatic choice, is refused here.
  if (const auto encoding = r.Text("encoding")) {
    d.nameEncoding = ParseNameEncoding(*encoding);
    if (!d.nameEncoding || *d.nameEncoding == NameEncoding::kAuto)
      Refuse(r.Where("encoding"), "`rows.encoding` must be one of " + NameEncodingList().substr(6));
  }
}

void ReadRebuild(const Reader& root, LayoutDescription& d, const Checker& check) {
  const Reader r = root.Table("rebuild", false);
  r.OnlyKeys({"align", "keep_positions", "relink", "table_offset", "table_length", "file_length",
              "data_end"});
  // Alignment defaults to 1, which means no padding.
  d.align = r.Positive("align", kAlignLimit, 1);
  // An entry whose start follows from the sizes before it cannot stay where it was while
  // another one grows, nor share another's data.
  // Nor may the entry whose start ends a table read up to it move elsewhere: the table would
  // then run on into the data.
  const bool untilData = d.countFrom == CountFrom::kUntilFirstData;
  // Both default to true only when starts are fixed and the count is not "until_first_data". In
  // the other cases an explicit true is refused, and the message names `keep_positions` if it is
  // the one set, else `relink`.
  d.keepPositions = r.Flag("keep_positions", !d.startsFollow && !untilData);
  d.relink = r.Flag("relink", !d.startsFollow && !untilData);
  if ((d.startsFollow || untilData) && (d.keepPositions || d.relink))
    Refuse(r.Where(d.keepPositions ? "keep_positions" : "relink"),
           "`rebuild." + std::string(d.keepPositions ? "keep_positions" : "relink") +
               "` cannot be true when " +
               (d.startsFollow ? "`record.start.follows` is"
                               : "`table.count` is \"until_first_data\""));
  // With following starts, the rebuild must pad exactly as the reader expects, or the rebuilt
  // starts would not line up.
  if (d.startsFollow && d.align != d.followAlign)
    Refuse(r.Where("align"), "`rebuild.align` must equal `record.start.align`");
  d.tableOffsetField = check.FieldName(r, "table_offset");
  d.tableLengthField = check.FieldName(r, "table_length");
  d.fileLengthField = check.FieldName(r, "file_length");
  d.dataEndField = check.FieldName(r, "data_end");
  // Each named field must exist in `[header]`. The table's offset and length fields only make
  // sense for a table placed after the data, and such a table needs its offset field.
  for (const char* key : {"table_offset", "table_length"})
    if (r.Has(key) && !d.tableAfterData)
      Refuse(r.Where(key), r.Name(key) + " needs `table.after_data = true`");
  if (d.tableAfterData && d.tableOffsetField.empty())
    Refuse(r.Raw().source(), "`table.after_data` needs `rebuild.table_offset`");
  if (d.tableAfterData && d.startsFollow)
    Refuse(root.Where("table"), "`table.after_data` cannot go with `record.start.follows`");
}

// A count found by reading the records needs each record at a place known before it is read,
// and the table where the listing found it: in the head, before the data its starts name.
void CheckReadCount(const Reader& root, const LayoutDescription& d) {
  // Only the two ways that find the count while reading records are checked; the others return at
  // once.
  if (d.countFrom != CountFrom::kUntilFirstData && d.countFrom != CountFrom::kEndRecord) return;
  const Reader table = root.Table("table", true);
  // Points the message at whichever key chose this way of counting: `count`, `end` or `end_zero`.
  const std::string key = d.countFrom == CountFrom::kUntilFirstData ? "count"
                          : table.Has("end")                        ? "end"
                                                                    : "end_zero";
  const auto refuse = [&](const char* other) {
    Refuse(table.Where(key), table.Name(key) + " cannot go with `" + other + "`");
  };
  if (d.tableAfterData) refuse("table.after_data");
  if (d.startsFollow) refuse("record.start.follows");
  if (d.nameFollows) refuse("record.name.follows");
}

}  // namespace

// The readers run in order: name, detect, header, table, record, rows, rebuild, then the
// cross-check, because each later one depends on fields set by an earlier one. The description is
// stored only if every step succeeds.
DescriptionResult ParseLayoutDescription(std::string_view text, std::string_view fileName) {
  DescriptionResult result;
  // Formats "file:line:column: ". A line or column of 0 is shown as 1.
  const auto where = [&](const toml::source_position& at) {
    return std::string(fileName) + ":" + std::to_string(std::max<unsigned>(at.line, 1)) + ":" +
           std::to_string(std::max<unsigned>(at.column, 1)) + ": ";
  };
  try {
    const toml::table root = toml::parse(text, fileName);
    LayoutDescription d;
    const Reader r(root, "");
    r.OnlyKeys({"name", "detect", "header", "table", "record", "rows", "rebuild"});
    const auto name = r.Text("name");
    // An absent name and an empty name are both refused.
    if (!name || name->empty()) Refuse(r.Where("name"), "`name` must be a text that is not empty");
    d.name = *name;
    const Checker check(d);
    ReadDetection(r, d);
    ReadHeader(r, d);
    ReadTable(r, d, check);
    ReadRecord(r, d, check);
    ReadRows(r, d);
    ReadRebuild(r, d, check);
    CheckReadCount(r, d);
    result.description = std::move(d);
  } catch (const toml::parse_error& e) {
    result.error = where(e.source().begin) + std::string(e.description());
  } catch (const Refusal& refusal) {
    result.error = where(refusal.at) + refusal.what;
  }
  return result;
}

}  // namespace kavix
