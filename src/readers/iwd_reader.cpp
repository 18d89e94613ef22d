// IWD (ZIP) archives. Its reader is not built yet: detection takes the file and reports it
// unsupported.
#include "readers/layout.h"

namespace kavix {

using std::string_view_literals::operator""sv;

extern const Layout kIwdLayout;
const Layout kIwdLayout = {
    .name = "IWD",
    .detection = {true, {"IWD"}, "PK"sv},
};

}  // namespace kavix
