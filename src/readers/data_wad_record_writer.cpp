// Data.wad's record writer: a record's start, its size, and the third word, which carries the
// size again.
#include "readers/layout.h"

namespace kavix {

namespace {

bool WriteDataWadRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                        std::uint64_t size) {
  return records.Holds(pos, 12) && records.Le32(pos, static_cast<std::uint32_t>(start)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size)) &&
         records.Le32(pos + 8, static_cast<std::uint32_t>(size));
}

}  // namespace

extern const RecordWriter kDataWadRecordWriter;
const RecordWriter kDataWadRecordWriter = {.write = WriteDataWadRecord};

}  // namespace kavix
