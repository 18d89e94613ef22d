/*
 * Hands texts from the caller's thread to a writing thread that the first Append starts. Append
 * queues each text under mutex_. Run takes the texts in order, formats and writes each one with
 * the lock released, then keeps the emptied string in written_ so that Append can hand it back.
 * Finish sets done_ and joins, and Run only returns once the queue is empty.
 */
#include "core/background_writer.h"

#include <cerrno>

namespace kavix {

namespace {
constexpr std::size_t kWaitingLimit = 4;
}

void BackgroundWriter::Append(std::string& text) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  // Blocks the caller while kWaitingLimit texts are queued; Run's notify after each pop wakes it.
  changed_.wait(lock, [&] { return waiting_.size() < kWaitingLimit; });
  waiting_.push_back(std::move(text));
  text.clear();
  if (!written_.empty()) {
    text.swap(written_.back());
    written_.pop_back();
  }
  changed_.notify_all();
}

int BackgroundWriter::Finish() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return error_;
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return done_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    // After a failure, texts are still taken off the queue, so Append never stays blocked, but
    // they are dropped.
    if (error_ != 0) continue;
    lock.unlock();
    if (format_ != nullptr) {
      // Room for what a full text of lines mostly makes, asked for once.
      if (formatted_.capacity() < 2 * text.size()) formatted_.reserve(2 * text.size());
      formatted_.clear();
      format_(text, formatted_);
    }
    const bool written = file_.Append(format_ != nullptr ? formatted_ : text);
    const int why = written ? 0 : (errno != 0 ? errno : EIO);
    lock.lock();
    if (!written) error_ = why;
    text.clear();
    written_.push_back(std::move(text));
  }
}

}  // namespace kavix
