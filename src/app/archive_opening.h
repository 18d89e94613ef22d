// What opening an archive says alike in the window and on the command line.
#pragma once

#include <string>

namespace kavix {

// The message for a file that no layout's reader takes; it names every layout that would be.
std::string NotSupportedMessage();

}  // namespace kavix
