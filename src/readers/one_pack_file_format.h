// 1PACKFILE.DAT's record, which its reader and record writer share: a folder name ended by NUL,
// then four words: an unused word, the size, an unused word, and the offset of the entry's data
// header, which holds the entry's start and then its file name.
#pragma once

#include <cstdint>

namespace kavix::one_pack_file {

// After the folder name's NUL.
inline constexpr std::uint64_t kSizeWord = 4;
inline constexpr std::uint64_t kHeaderWord = 12;
inline constexpr std::uint64_t kWordsLength = 16;
// In the data header: the start, then the file name.
inline constexpr std::uint64_t kFileNameInHeader = 4;

}  // namespace kavix::one_pack_file
