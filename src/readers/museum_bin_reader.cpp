// museum.bin and PACKFILE.DAT. Its reader is not built yet: detection takes the file and reports it
// unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kMuseumBinLayout;
const Layout kMuseumBinLayout = {
    .name = "museum.bin",
    .detection = {false, {"museum.bin", "NEW-museum.bin", "PACKFILE.DAT", "NEW-PACKFILE.DAT"}, {}},
};

}  // namespace kavix
