// FS archives' reader (the table in fs_format.h).
#include "readers/fs_format.h"

namespace kavix {

void FsReader(const ListingRequest& request, Listing& listing) {
  ListEndTable(kFsTable, request, listing);
}

extern const RecordWriter kFsRecordWriter;
extern const Layout kFsLayout;
const Layout kFsLayout = {
    {.name = "FS", .detection = {true, {"FS"}, {}}, .list = FsReader},
    kFsRecordWriter,
};

}  // namespace kavix
