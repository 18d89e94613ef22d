// Appends texts to a file on a thread of its own, so that a listing goes on reading while the
// disc takes its IndexLog. At most a few texts wait at a time: a slow disc slows the listing
// instead of filling the memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/file_io.h"

namespace kavix {

class BackgroundWriter {
 public:
  // Turns a handed-over text into the bytes written, appending them to `out`: work that the
  // writing thread can do instead of the caller's.
  using Format = void (*)(std::string_view text, std::string& out);

  // Writes each text as it is, or as `format` makes it.
  explicit BackgroundWriter(File& file, Format format = nullptr) : file_(file), format_(format) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter() { Finish(); }

  // Takes the text and appends it after those handed over before. `text` comes back empty,
  // holding the room of a text already written when there is one: its memory is used again
  // rather than asked of the system anew.
  void Append(std::string& text);
  // Waits until every text is written; returns the errno of the first write that failed, or 0.
  // Later texts after a failure are dropped.
  int Finish();

 private:
  void Run();

  File& file_;
  Format format_;
  std::string formatted_;  // the writing thread's own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> written_;  // emptied, their room kept for Append to hand back
  bool done_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace kavix
