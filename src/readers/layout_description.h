// A table layout described in a short TOML text: what detection looks for, the header fields, where
// the table lies and how many records it holds, what each record's words mean, and what a rebuild
// may do. Parsing checks everything a listing relies on, so a description that parses lists
// without further checks; a mistake is refused with the line and column it stands at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/made_up_name.h"
#include "core/name_encoding.h"

namespace kavix {

// A little- or big-endian word of 1, 2, 4 or 8 bytes at an offset (of the file, or of a record).
struct WordAt {
  std::uint64_t at = 0;
  unsigned width = 4;
  bool bigEndian = false;
};

struct HeaderField {
  std::string name;
  WordAt word;
};

// A number, or a header field's value plus a number.
struct FieldOrNumber {
  std::string field;  // empty: `plus` alone
  std::uint64_t plus = 0;
};

enum class CountFrom {
  kNumber,  // a constant
  kField,   // a header field holds it
  kLength,  // a header field holds the table's length in bytes
  // Records are read until the table would reach the lowest start among them: the first
  // entry's data.
  kUntilFirstData,
  kEndRecord,  // the records before a terminating record
};

// What marks the record that ends a table.
enum class EndMark {
  kStart,   // its start word holds `endValue`
  kLength,  // its length word holds `endValue`
  kZero,    // it holds only zero bytes
};

// A record's start or size: a word scaled by its unit and, for a start, counted from a base.
struct RecordValue {
  WordAt word;
  std::uint64_t unit = 1;  // bytes per unit: 1, or the size of a sector
  std::string base;        // a header field the start counts from; empty: the file's start
  // A second place in the record where a rebuild writes the same word (a size kept twice); the
  // listing reads the first.
  std::optional<std::uint64_t> alsoAt;
};

struct LayoutDescription {
  std::string name;  // as messages and `kavix layouts` show it
  // Detection: any of the extensions or whole names, and then any of the magics at `magicAt`.
  std::vector<std::string> extensions;
  std::vector<std::string> names;
  std::vector<std::string> magic;
  std::uint64_t magicAt = 0;

  std::vector<HeaderField> header;

  FieldOrNumber tableStart;
  CountFrom countFrom = CountFrom::kNumber;
  std::uint64_t count = 0;           // kNumber
  std::string countField;            // kField, kLength
  EndMark endMark = EndMark::kZero;  // kEndRecord
  std::uint64_t endValue = 0;
  // The table follows the data: a rebuild carries it after the data and points the header's
  // fields at its new place.
  bool tableAfterData = false;

  std::uint64_t recordSize = 0;
  // Where in its record a row's Pos points (a layout whose rows name their start word).
  std::uint64_t posAt = 0;
  // Each entry's start follows from the sizes: the first lies after the table, each next one
  // after the previous one, at a multiple of `followAlign`.
  bool startsFollow = false;
  std::uint64_t followAlign = 1;
  RecordValue start;  // unless startsFollow
  RecordValue size;

  // Names: read from a fixed-width field of the record, or made up from the running number.
  bool namesMadeUp = false;
  // The name follows the record's fixed part, ended by its NUL, and the next record follows it.
  bool nameFollows = false;
  // With nameFollows: a word of the record that holds the name's length, which bounds the name
  // and places the next record right after it.
  std::optional<WordAt> nameLength;
  WordAt nameField;  // `width` is the field's width in bytes
  // The name lies in a name block, NUL-ended, at `nameBase` plus the record's word `nameOffset`.
  bool nameInBlock = false;
  WordAt nameOffset;
  FieldOrNumber nameBase;
  MadeUpNames rowNames;
  MadeUpNames logNames;
  // A name read from the record carries the row's number in front of it ("001-"), so that two
  // entries of one name stay apart.
  std::optional<MadeUpNames> numberedNames;

  // What a file too short for the header lacks ("a FAC header").
  std::string headerText;
  bool dummyFile = false;
  bool zeroShowsZero = false;
  // The encoding the names are read in when the user leaves the choice to Auto.
  std::optional<NameEncoding> nameEncoding;

  // Rebuild: the multiple appended data is padded to (with zeros), whether entries may keep
  // their starts, whether relink may point records at another entry's data, and the header
  // fields written once the data is.
  std::uint64_t align = 1;
  bool keepPositions = true;
  bool relink = true;
  std::string tableOffsetField, tableLengthField, fileLengthField, dataEndField;

  // The bytes the header takes: the furthest end of a header field or of the magic.
  std::uint64_t HeaderEnd() const;
};

struct DescriptionResult {
  std::optional<LayoutDescription> description;
  // "layouts/x.toml:7:3: `record.size` must be a positive number"; empty when it parsed.
  std::string error;
};

// Parses and checks `text`; `fileName` names it in the error.
DescriptionResult ParseLayoutDescription(std::string_view text, std::string_view fileName);

}  // namespace kavix
