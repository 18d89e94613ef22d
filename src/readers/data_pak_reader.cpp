// DATA.PAK. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kDataPakLayout;
const Layout kDataPakLayout = {
    .name = "DATA.PAK",
    .detection = {false, {"DATA.PAK", "NEW-DATA.PAK"}, {}},
};

}  // namespace kavix
