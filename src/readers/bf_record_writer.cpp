// BF's record writer: a record holds only its entry's start, the size following from the next
// entry's start, so no entry can move or shrink without changing its neighbour.
#include "readers/layout.h"

namespace kavix {

namespace {

bool WriteBfRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start, std::uint64_t) {
  return records.Holds(pos, 4) && records.Le32(pos, static_cast<std::uint32_t>(start));
}

}  // namespace

extern const RecordWriter kBfRecordWriter;
const RecordWriter kBfRecordWriter = {
    .write = WriteBfRecord,
    .keepPositionsRefusal =
        "an entry's size follows from the next entry's start, so an entry "
        "that shrinks or moves changes its neighbour",
    .relinkRefusal =
        "an entry's size is the distance to the next entry's start, so a start pointed at "
        "the master's data changes the size of the entry before it, and takes no size of its own",
    .sizesInSectors = true,
};

}  // namespace kavix
