// PART1.PAK's record writer: a rebuild patches the offset and size fields of the .toc records,
// in a "NEW-" copy of the .toc file, with which the rebuilt NEW-PART1.PAK lists.
#include "readers/layout.h"

namespace kavix {

namespace {

bool WriteTocRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Le32Pair(pos, start, size);
}

}  // namespace

extern const RecordWriter kPart1PakRecordWriter;
const RecordWriter kPart1PakRecordWriter = {.write = WriteTocRecord};

}  // namespace kavix
