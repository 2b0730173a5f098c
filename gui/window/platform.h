// Child programs the window starts (the browser for the credit link, the desktop's folder picker):
// never through a shell, and without inheriting our descriptors, which would keep the capture
// device busy for as long as the child lives.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Starts the program found on PATH with these arguments; nothing when it cannot be started.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, int stdout_fd = -1);
// Opens a file or address with the desktop's own handler (xdg-open); the child is collected later.
bool open_with_desktop(const std::string& target);
// Collects children that have ended, without waiting.
void reap_children();

// The desktop's folder picker on a helper thread, so the window keeps painting while it is open.
class FolderPicker {
 public:
  struct Answer {
    std::optional<std::string> folder;
    std::optional<std::string> problem;
  };
  ~FolderPicker();
  // `done` runs on the helper thread once the answer is ready (to wake the window).
  void start(std::function<void()> done);
  bool open() const { return open_.load(); }
  std::optional<Answer> take_answer();

 private:
  void run();
  std::function<void()> done_;
  std::thread thread_;
  std::atomic<bool> open_{false};
  std::atomic<pid_t> child_{0};
  std::mutex mutex_;
  std::optional<Answer> answer_;
};

// Runs one picker program to its end: its answer, or nothing when it cannot be started.
std::optional<FolderPicker::Answer> run_picker(const std::vector<std::string>& argv, std::atomic<pid_t>* child = nullptr);

}  // namespace platform
