// A message loop for windows that have no toolkit of their own (the console window, tests):
// workers post calls and wait, the window's thread carries them out one at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavix {

class WindowThreadQueue {
 public:
  // The thread that constructs the queue is the window's thread.
  WindowThreadQueue();
  ~WindowThreadQueue();

  void StartWorker(std::function<void()> work);
  void RunOnWindowThread(const std::function<void()>& call);
  // Queues `call` without waiting for it.
  void PostToWindowThread(std::function<void()> call);
  // Carries out posted calls until every worker has finished.
  void WaitForWorkers();

 private:
  struct Posted {
    const std::function<void()>* call;
    bool done = false;
    std::function<void()> owned;  // a call nobody waits for, kept until it has run
  };

  std::thread::id windowThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Posted*> posted_;
  int running_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace kavix
