// TRANS.DAT's record writer: the records of the table at the end (trans_dat_format.h), carried
// over after the data.
#include "readers/end_table_record.h"
#include "readers/trans_dat_format.h"

namespace kavix {

extern const RecordWriter kTransDatRecordWriter;
const RecordWriter kTransDatRecordWriter = {
    .write = WriteEndTableRecord<kTransDatTable>,
    .addressLimit = kEndTableAddressLimit<kTransDatTable>,
    .tail = EndTableTail<kTransDatTable>,
    .rebuiltRecordAt = MovedWithTail,
};

}  // namespace kavix
