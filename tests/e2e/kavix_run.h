// Runs the kavix binary for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace kavix::test {

struct KavixResult {
  int status;
  std::string out;
  std::string err;
};

// Runs kavix with `args` in `folder`, so that relative paths resolve there; `prefix` stands before
// the program (a ulimit, say).
inline KavixResult RunKavix(const std::filesystem::path& folder, const std::string& args,
                            const std::string& prefix = {}) {
  const auto errPath = folder / "stderr.txt";
  KavixResult r;
  r.status =
      RunCommand("cd " + Quote(folder.string()) + " && " + prefix + std::string(KAVIX_BINARY) +
                     " " + args + " 2>" + Quote(errPath.string()),
                 &r.out);
  r.err = ReadText(errPath);
  return r;
}

}  // namespace kavix::test
