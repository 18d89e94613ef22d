// FS archives' record writer: the records of the table at the end (fs_format.h), carried over
// after the data.
#include "readers/end_table_record.h"
#include "readers/fs_format.h"

namespace kavix {

extern const RecordWriter kFsRecordWriter;
const RecordWriter kFsRecordWriter = {
    .write = WriteEndTableRecord<kFsTable>,
    .addressLimit = kEndTableAddressLimit<kFsTable>,
    .tail = EndTableTail<kFsTable>,
    .rebuiltRecordAt = MovedWithTail,
};

}  // namespace kavix
