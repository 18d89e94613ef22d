/*
 * Carries out calls from worker threads on the thread that built the queue: workers queue Posted
 * records under mutex_ and notify changed_, and WaitForWorkers pops and runs them until no worker
 * is running, then joins the threads. A waiting caller's record lives on its stack until marked
 * done; a posted call owns its function and is deleted after running.
 */
#include "core/window_thread_queue.h"

namespace kavix {

WindowThreadQueue::WindowThreadQueue() : windowThread_(std::this_thread::get_id()) {}

WindowThreadQueue::~WindowThreadQueue() {
  WaitForWorkers();
}

void WindowThreadQueue::StartWorker(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  ++running_;
  workers_.emplace_back([this, work = std::move(work)] {
    work();
    std::lock_guard done(mutex_);
    --running_;
    changed_.notify_all();
  });
}

void WindowThreadQueue::RunOnWindowThread(const std::function<void()>& call) {
  // On the window's thread the call runs at once, since only that thread marks queued calls done.
  if (std::this_thread::get_id() == windowThread_) {
    call();
    return;
  }
  Posted posted{&call, false, {}};
  std::unique_lock lock(mutex_);
  posted_.push_back(&posted);
  changed_.notify_all();
  changed_.wait(lock, [&] { return posted.done; });
}

void WindowThreadQueue::PostToWindowThread(std::function<void()> call) {
  if (std::this_thread::get_id() == windowThread_) {
    call();
    return;
  }
  auto* posted = new Posted{nullptr, false, std::move(call)};
  posted->call = &posted->owned;
  std::lock_guard lock(mutex_);
  posted_.push_back(posted);
  changed_.notify_all();
}

void WindowThreadQueue::WaitForWorkers() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Calls still queued are run before the loop ends, even after the last worker has finished.
    changed_.wait(lock, [&] { return !posted_.empty() || running_ == 0; });
    if (posted_.empty()) break;
    Posted* next = posted_.front();
    posted_.pop_front();
    // Unlocked while the call runs, so workers can queue more calls meanwhile.
    lock.unlock();
    (*next->call)();
    lock.lock();
    if (next->owned) {
      delete next;
      continue;
    }
    next->done = true;
    changed_.notify_all();
  }
  std::vector<std::thread> finished;
  finished.swap(workers_);
  lock.unlock();
  for (auto& t : finished) t.join();
}

}  // namespace kavix
