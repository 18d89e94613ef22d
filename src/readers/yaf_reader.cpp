// YAF archives. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kYafLayout;
const Layout kYafLayout = {
    .name = "YAF",
    .detection = {true, {"YAF"}, {}},
};

}  // namespace kavix
