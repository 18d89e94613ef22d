// Builders for the layouts that keep their table in a separate table file: the table file with
// its records at their fixed places, and the archive with each entry's data at its start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace kavix::test {

struct TableEntry {
  std::string name;     // stored only by the TOC layout
  std::uint32_t start;  // in bytes; a multiple of 2048 for the sector-table layouts
  Bytes data;
  std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
};

struct TableLayout {
  const char* archive;    // "CDDATA.PCK"
  const char* table;      // "SLPS_028.61"
  std::uint64_t offset;   // of the first record
  std::uint64_t stride;   // from record to record
  std::uint64_t posSkip;  // from a record to its Pos
  std::uint32_t count;
  std::uint64_t length;  // of a whole table file
  bool sectors;          // starts stored in 2048-byte sectors

  std::uint64_t Pos(std::uint32_t k) const { return offset + stride * k + posSkip; }

  // The table file: `entries` in its first records, the rest zero; `fill` marks the bytes
  // outside the records so that a copy shows them.
  Bytes MakeTable(const std::vector<TableEntry>& entries) const {
    ByteWriter w(length);
    for (std::size_t i = 0; i < length; ++i) w.U8(i, static_cast<std::uint8_t>(0xA0 + i % 7));
    for (std::uint32_t k = 0; k < count; ++k) {
      if (!sectors) w.Raw(offset + stride * k, Bytes(16, 0));
      w.U32LE(Pos(k), 0).U32LE(Pos(k) + 4, 0);
    }
    for (std::uint32_t k = 0; k < entries.size(); ++k) {
      const TableEntry& e = entries[k];
      if (!sectors) w.Text(offset + stride * k, e.name.substr(0, 16));
      w.U32LE(Pos(k), sectors ? e.start / 2048 : e.start).U32LE(Pos(k) + 4, e.size());
    }
    return w.data();
  }
};

inline const TableLayout kSlps = {"CDDATA.PCK", "SLPS_028.61", 358108, 8, 0, 1073, 366696, true};
inline const TableLayout kDvdPos = {"DVDIMAGE.DAT", "DVDIMAGE.POS", 1940, 8, 0, 10017, 82076, true};
inline const TableLayout kToc = {"PART1.PAK", "PART1.toc", 0, 24, 16, 1669, 40056, false};

// A failing case is reported by its archive, not by the layout's address.
inline void PrintTo(const TableLayout* layout, std::ostream* os) {
  *os << layout->archive;
}

// The archive: a head of its own bytes, then each entry's data at its start.
inline Bytes MakeTableArchive(const std::vector<TableEntry>& entries) {
  ByteWriter w(2048);
  w.Raw(0, Pattern(2048, 99));
  for (const auto& e : entries) w.Raw(e.start, e.data);
  std::uint64_t end = w.data().size();
  w.data().resize((end + 2047) / 2048 * 2048);
  return w.data();
}

// Five entries laid out back to back from sector 1, as the round trips edit them.
inline std::vector<TableEntry> FiveEntries() {
  std::vector<TableEntry> entries = {{"data/e0.bin", 0, Pattern(3000, 1)},
                                     {"data/e1.bin", 0, Pattern(100, 2)},
                                     {"e2.bin", 0, Pattern(5000, 3)},
                                     {"e3.bin", 0, Pattern(2048, 4)},
                                     {"e4", 0, Pattern(700, 5)}};
  std::uint32_t at = 2048;
  for (auto& e : entries) {
    e.start = at;
    at += (e.size() + 2047) / 2048 * 2048;
  }
  return entries;
}

}  // namespace kavix::test
