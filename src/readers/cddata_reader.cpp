// CDDATA.PCK, its table in SLPS_028.61. Its reader is not built yet: detection takes the file and
// reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kCddataLayout;
const Layout kCddataLayout = {
    .name = "CDDATA.PCK",
    .detection = {false, {"CDDATA.PCK", "NEW-CDDATA.PCK"}, {}},
};

}  // namespace kavix
