// DVDIMAGE.DAT's record writer: a rebuild patches the sector records in a "NEW-" copy of
// DVDIMAGE.POS.
#include "readers/layout.h"
#include "readers/sector_record.h"

namespace kavix {

extern const RecordWriter kDvdImageRecordWriter;
const RecordWriter kDvdImageRecordWriter = {
    .write = WriteSectorRecord,
    .addressLimit = kSectorRecordAddressLimit,
};

}  // namespace kavix
