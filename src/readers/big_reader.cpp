// BIG archives. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kBigLayout;
const Layout kBigLayout = {
    .name = "BIG",
    .detection = {true, {"BIG"}, {}},
};

}  // namespace kavix
