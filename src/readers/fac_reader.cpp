// FAC archives. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kFacLayout;
const Layout kFacLayout = {
    .name = "FAC",
    .detection = {true, {"FAC"}, {}},
};

}  // namespace kavix
