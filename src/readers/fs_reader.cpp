// FS archives. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kFsLayout;
const Layout kFsLayout = {
    .name = "FS",
    .detection = {true, {"FS"}, {}},
};

}  // namespace kavix
