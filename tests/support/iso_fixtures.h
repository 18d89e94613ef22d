// Disc images for tests, made by genisoimage from files the test names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace kavix::test {

// Writes `files` (paths with "/" inside the image) into a folder and makes `image` of them.
// `options` go to genisoimage (such as "-J -R" for Joliet and Rock Ridge trees). Returns whether
// genisoimage succeeded.
bool MakeIsoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                  const std::string& options = "");

// The same made by xorriso's mkisofs emulation, which gives every empty file one extent.
bool MakeXorrisoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                      const std::string& options = "");

// An image made by pycdlib (python3-pycdlib): `files` by their ISO 9660 path ("/DIR/A.TXT;1"),
// each also in the Joliet tree under `jolietPaths` where it has one. pycdlib gives an empty file
// extent 0.
bool MakePycdlibImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                      const std::map<std::string, std::string>& jolietPaths = {});

// A file's bytes as another program reads them from an image: "isoinfo" (the primary tree),
// "isoinfo -J", "isoinfo -R", "bsdtar", "7z", "osirrox" or "pycdlib -J"; `path` as that view
// names it ("/Dir/a.txt"; with its ";1" for the primary tree). Nothing when it cannot read it.
std::optional<Bytes> ReadWith(const std::string& reader, const std::filesystem::path& image,
                              const std::string& path);

// A file (never a folder) as `isoinfo -l` lists it: the heading of its folder ("/DIR/"), its name
// as listed (with its ";1" in the primary tree), its extent and its size.
struct IsoInfoListed {
  std::string dir;
  std::string name;
  std::uint32_t extent;
  std::uint32_t size;
  // The name without its version suffix.
  std::string BareName() const { return name.substr(0, name.rfind(';')); }
};
// The files of the output of `isoinfo -l` (with or without -J or -R), in its order.
std::vector<IsoInfoListed> ParseIsoInfoListing(const std::string& listing);

// A CVM made from an ISO image: a three-sector head in front, and every directory and file
// extent moved by three sectors so that it counts from the start of the CVM file. The path
// table's own location is left as stored; the CVM reader adds the three sectors to it.
Bytes MakeCvm(const Bytes& iso);

}  // namespace kavix::test
