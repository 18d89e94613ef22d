// Disc images for tests, made by genisoimage from files the test names.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/fixtures.h"

namespace kavix::test {

// Writes `files` (paths with "/" inside the image) into a folder and makes `image` of them.
// `options` go to genisoimage (such as "-J -R" for Joliet and Rock Ridge trees). Returns whether
// genisoimage succeeded.
bool MakeIsoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                  const std::string& options = "");

// A CVM made from an ISO image: a three-sector head in front, and every directory and file
// extent moved by three sectors so that it counts from the start of the CVM file. The path
// table's own location is left as stored; the CVM reader adds the three sectors to it.
Bytes MakeCvm(const Bytes& iso);

}  // namespace kavix::test
