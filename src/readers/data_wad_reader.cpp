// Data.wad. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kDataWadLayout;
const Layout kDataWadLayout = {
    .name = "Data.wad",
    .detection = {false, {"Data.wad", "NEW-Data.wad"}, {}},
};

}  // namespace kavix
