// YAF's record writer: a record's size, then its start; its third word stays as it is.
#include "readers/layout.h"

namespace kavix {

namespace {

bool WriteYafRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Le32Pair(pos, size, start);
}

}  // namespace

extern const RecordWriter kYafRecordWriter;
const RecordWriter kYafRecordWriter = {.write = WriteYafRecord};

}  // namespace kavix
