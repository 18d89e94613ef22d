// PART1.PAK, its table in a .toc file. Its reader is not built yet: detection takes the file and
// reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kPart1PakLayout;
const Layout kPart1PakLayout = {
    .name = "PART1.PAK",
    .detection = {false, {"PART1.PAK", "NEW-PART1.PAK"}, {}},
};

}  // namespace kavix
