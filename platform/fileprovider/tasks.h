#pragma once
// Where the work of the extension runs. tasks() runs one job per operation;
// a server step is a blocking call inside that job, so the pool grows while
// every worker waits on the network (up to a bound, then jobs queue).
// utilityQueue() runs housekeeping (clean-ups) on a few low-priority workers.

#include <cstddef>
#include <filesystem>
#include <functional>

namespace fp {

class TaskQueue {
 public:
  virtual ~TaskQueue() = default;
  virtual void run(std::function<void()> job) = 0;
};

TaskQueue& tasks();
TaskQueue& utilityQueue();

// The private temporary folder of the user for this layer:
// <cache>/VarnelQuillbank-fileprovider/tmp, mode 0700. Throws
// std::system_error when it cannot be made, is a symbolic link or belongs to
// another user, so nothing is ever written where others can reach it.
std::filesystem::path temporaryDirectory();

}  // namespace fp
