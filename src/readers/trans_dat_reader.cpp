// TRANS.DAT. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kTransDatLayout;
const Layout kTransDatLayout = {
    .name = "TRANS.DAT",
    .detection = {false, {"TRANS.DAT"}, {}},
};

}  // namespace kavix
