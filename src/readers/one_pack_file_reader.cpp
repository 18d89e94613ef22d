// 1PACKFILE.DAT. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kOnePackFileLayout;
const Layout kOnePackFileLayout = {
    .name = "1PACKFILE.DAT",
    .detection = {false, {"1PACKFILE.DAT"}, {}},
};

}  // namespace kavix
