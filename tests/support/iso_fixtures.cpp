/*
 * Makes and reads ISO 9660 images through outside programs. Each maker writes the requested files
 * into a scratch folder or Python script beside the image and runs genisoimage, xorriso or pycdlib
 * through RunCommand. It then deletes the scratch input and reports whether the tool exited with
 * 0. ReadWith maps a reader name to a command line and returns the captured output as the file's
 * bytes. MakeCvm shifts an image's directory extents and prepends a three-sector head, and
 * ParseIsoInfoListing turns isoinfo -l output into file records.
 */
#include "support/iso_fixtures.h"

#include <regex>
#include <sstream>

namespace kavix::test {

namespace {

// Writes `files` into a folder beside `image` and runs `tool` (with its options) over it.
bool MakeImageWith(const std::string& tool, const std::filesystem::path& image,
                   const std::map<std::string, Bytes>& files) {
  // The scratch folder is named after the image so images in one folder don't share it. It is
  // emptied first so files from an earlier run stay out of the image.
  const auto root = image.parent_path() / (image.filename().string() + ".root");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const auto& [name, data] : files) {
    // Names may contain folders, so each file's parent is created before it is written.
    std::filesystem::create_directories((root / name).parent_path());
    WriteFile(root / name, data);
  }
  // xorriso 1.5.4 now and then dies of a SIGSEGV of its own on an image it makes whole on
  // another run: a failed run is tried again, from no file.
  bool made = false;
  for (int attempt = 0; attempt < 3 && !made; ++attempt) {
    std::filesystem::remove(image);
    made = RunCommand(tool + " -o " + Quote(image.string()) + " " + Quote(root.string())) == 0;
  }
  // The scratch folder is deleted whether or not any attempt succeeded.
  std::filesystem::remove_all(root);
  return made;
}

// A Python bytes literal.
std::string PythonBytes(const Bytes& data) {
  // Each byte becomes a two-digit \x escape, so quotes and backslashes survive in the
  // single-quoted literal: byte 0x4a becomes \x4a.
  static const char* hex = "0123456789abcdef";
  std::string text = "b'";
  for (const unsigned char c : data) text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  return text + "'";
}

// The Python interpreter that Debian's python3-pycdlib is installed for.
std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

}  // namespace

bool MakeIsoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                  const std::string& options) {
  return MakeImageWith("genisoimage -quiet " + options, image, files);
}

bool MakeXorrisoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                      const std::string& options) {
  return MakeImageWith("xorriso -as mkisofs -quiet " + options, image, files);
}

bool MakePycdlibImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                      const std::map<std::string, std::string>& jolietPaths) {
  std::string script = "import io, pycdlib\niso = pycdlib.PyCdlib()\n";
  // Joliet is enabled only when some file has a Joliet path, and files without one go into the
  // primary tree alone.
  script += std::string("iso.new(interchange_level=3") + (jolietPaths.empty() ? "" : ", joliet=3") +
            ")\n";
  for (const auto& [path, data] : files) {
    script += "data = " + PythonBytes(data) + "\n";
    script += "iso.add_fp(io.BytesIO(data), len(data), '" + path + "'";
    if (const auto it = jolietPaths.find(path); it != jolietPaths.end())
      script += ", joliet_path='" + it->second + "'";
    script += ")\n";
  }
  script += "iso.write(" + Quote(image.string()) + ")\n";
  const auto file = image.parent_path() / (image.filename().string() + ".py");
  WriteFile(file, Bytes(script.begin(), script.end()));
  const bool made = RunCommand(Python() + " " + Quote(file.string())) == 0;
  std::filesystem::remove(file);
  return made;
}

std::optional<Bytes> ReadWith(const std::string& reader, const std::filesystem::path& image,
                              const std::string& path) {
  const std::string iso = Quote(image.string());
  std::string command;
  // rfind at position 0 tests for a prefix, so "isoinfo -J" and "isoinfo -R" pass their options
  // along with the reader name.
  if (reader.rfind("isoinfo", 0) == 0) {
    command = reader + " -i " + iso + " -x " + Quote(path);
  } else if (reader == "bsdtar") {
    // bsdtar and 7z name entries without the leading slash, so it is dropped.
    command = "bsdtar -xOf " + iso + " " + Quote(path.substr(1));
  } else if (reader == "7z") {
    command = "7z x -so " + iso + " " + Quote(path.substr(1)) + " 2>/dev/null";
  } else if (reader == "osirrox") {
    const auto out = image.parent_path() / "osirrox.out";
    // Old output is removed so a run that extracts nothing cannot pass the exists check.
    std::filesystem::remove(out);
    if (RunCommand("osirrox -indev " + iso + " -extract " + Quote(path) + " " +
                   Quote(out.string()) + " >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(out))
      return std::nullopt;
    return ReadFile(out);
  } else if (reader == "pycdlib -J") {
    command = Python() +
              " -c 'import io, sys, pycdlib\ni = pycdlib.PyCdlib()\ni.open(sys.argv[1])\n"
              "out = io.BytesIO()\ni.get_file_from_iso_fp(out, joliet_path=sys.argv[2])\n"
              "sys.stdout.buffer.write(out.getvalue())' " +
              iso + " " + Quote(path);
  } else {
    return std::nullopt;
  }
  std::string out;
  // A nonzero exit gives nothing; otherwise standard output as read is the file's bytes.
  if (RunCommand(command, &out) != 0) return std::nullopt;
  return Bytes(out.begin(), out.end());
}

Bytes MakeCvm(const Bytes& iso) {
  ByteWriter w;
  w.data() = iso;
  // Reads always come from the untouched `iso`, while writes go to the copy in w, so every shift
  // starts from the stored value.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(iso[at] | iso[at + 1] << 8 | iso[at + 2] << 16 |
                                      iso[at + 3] << 24);
  };
  const std::size_t pvd = 0x8000;
  // ISO 9660 keeps the path table's size at 132 and its sector at 140 of the primary descriptor at
  // sector 16.
  const std::size_t tableAt = u32(pvd + 140) * 2048u;
  const std::size_t tableEnd = tableAt + u32(pvd + 132);
  for (std::size_t at = tableAt; at < tableEnd;) {
    const std::size_t length = iso[at];
    const std::uint32_t extent = u32(at + 2);
    w.U32LE(at + 2, extent + 3);
    const std::size_t dir = extent * 2048u;
    // A directory's size is the data length at offset 10 of its first record.
    for (std::size_t rec = dir; rec < dir + u32(dir + 10);) {
      // A zero length byte means the rest of the sector is padding, so the scan continues at the
      // next sector.
      if (iso[rec] == 0) {
        rec = (rec / 2048 + 1) * 2048;
        continue;
      }
      // The extent is stored both-endian, little at 2 and big at 6. Extent 20 becomes 23, and the
      // sector at 20 × 2048 = 40960 lands at 6144 + 40960 = 23 × 2048.
      w.U32LE(rec + 2, u32(rec + 2) + 3).U32BE(rec + 6, u32(rec + 2) + 3);
      rec += iso[rec];
    }
    // Each path table record is 8 bytes plus its name, padded to even: a 3-byte name takes 12.
    at += 8 + length + (length & 1);
  }
  Bytes cvm(6144 + w.data().size(), 0);
  std::copy(w.data().begin(), w.data().end(), cvm.begin() + 6144);
  return cvm;
}

std::vector<IsoInfoListed> ParseIsoInfoListing(const std::string& listing) {
  std::vector<IsoInfoListed> files;
  std::string dir;
  // A heading names the folder for the lines after it. An entry match captures the type character,
  // the size after three numeric columns, the first bracketed number as extent, and the name
  // without trailing spaces.
  const std::regex heading("^Directory listing of (.*)$");
  const std::regex entry(R"(^(.)\S+\s+\d+\s+\d+\s+\d+\s+(\d+) .*\[\s*(\d+) \d+\]\s+(.+?)\s*$)");
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, heading))
      dir = m[1];
    else if (std::regex_match(line, m, entry) && m[1] != "d")
      files.push_back({dir, m[4], static_cast<std::uint32_t>(std::stoul(m[3])),
                       static_cast<std::uint32_t>(std::stoul(m[2]))});
  }
  return files;
}

}  // namespace kavix::test
