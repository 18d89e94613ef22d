// YAF's record writer: a record's size, then its start; its third word stays as it is.
#include "readers/layout.h"

namespace kavix {

namespace {

bool WriteYafRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Holds(pos, 8) && records.Le32(pos, static_cast<std::uint32_t>(size)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(start));
}

}  // namespace

extern const RecordWriter kYafRecordWriter;
const RecordWriter kYafRecordWriter = {.write = WriteYafRecord};

}  // namespace kavix
