// DVDIMAGE.DAT, its table in DVDIMAGE.POS. Its reader is not built yet: detection takes the file
// and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

extern const Layout kDvdImageLayout;
const Layout kDvdImageLayout = {
    .name = "DVDIMAGE.DAT",
    .detection = {false, {"DVDIMAGE.DAT"}, {}},
};

}  // namespace kavix
