// What a file holds, told by its first bytes: for messages that say why a file that was named
// like an archive could not be read as one.
#pragma once

#include <cstddef>
#include <string>

namespace kavix {

// The kind of file whose first bytes are `head` (at least the first 16 where the file has them),
// as a message says it ("a PNG image", "a ZIP archive", "a text file"); "" when the bytes match no
// kind known here.
std::string FileKindOf(const unsigned char* head, std::size_t length);

}  // namespace kavix
