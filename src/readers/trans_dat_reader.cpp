// TRANS.DAT's reader (the table in trans_dat_format.h).
#include "readers/trans_dat_format.h"

namespace kavix {

void TransDatReader(const ListingRequest& request, Listing& listing) {
  ListEndTable(kTransDatTable, request, listing);
}

extern const RecordWriter kTransDatRecordWriter;
extern const Layout kTransDatLayout;
// TransDatReader and kTransDatRecordWriter, which trans_dat_record_writer.cpp defines, form the
// TRANS.DAT layout; the extern declarations give these namespace-scope constants external linkage.
const Layout kTransDatLayout = {
    {.name = "TRANS.DAT", .detection = {false, {"TRANS.DAT"}, {}}, .list = TransDatReader},
    kTransDatRecordWriter,
};

}  // namespace kavix
