// IMAGE.DAT. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

using std::string_view_literals::operator""sv;

extern const Layout kImageDatLayout;
const Layout kImageDatLayout = {
    .name = "IMAGE.DAT",
    .detection = {false, {"IMAGE.DAT"}, "\x01\x00\x02\x00"sv},
};

}  // namespace kavix
