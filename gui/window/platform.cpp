/*
 * Starts desktop programs as child processes, either to open a target or to ask for a folder. Both
 * go through spawn: open_with_desktop records the pid for reap_children to collect later, while
 * the folder picker waits for its child on a thread of its own. That thread stores the answer
 * under a mutex, marks the picker closed and calls the done callback; take_answer then hands the
 * answer out once.
 */
#include "platform.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <fcntl.h>

extern char** environ;

namespace platform {

namespace {

struct SpawnActions {
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions;
};

std::mutex children_mutex;
std::vector<pid_t> children;  // started and not yet collected, except pickers, which wait themselves

}  // namespace

std::optional<pid_t> spawn(const std::vector<std::string>& argv, int stdout_fd) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  SpawnActions actions;
  // File actions run in order, so the copy to standard output must come before the closing of
  // everything from 3 up.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions.actions, stdout_fd, STDOUT_FILENO);
  // Everything from 3 up stays ours: the capture device, the GL device, the picker's own pipe.
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions.actions, nullptr, args.data(), environ) != 0) return std::nullopt;
  return pid;
}

bool open_with_desktop(const std::string& target) {
  const auto pid = spawn({"xdg-open", target});
  if (!pid) return false;
  std::lock_guard lock(children_mutex);
  children.push_back(*pid);
  return true;
}

void reap_children() {
  std::lock_guard lock(children_mutex);
  // With WNOHANG, waitpid returns 0 for a child still running, which stays listed; a collected pid
  // or an error drops the entry.
  std::erase_if(children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::optional<FolderPicker::Answer> run_picker(const std::vector<std::string>& argv, std::atomic<pid_t>* child) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const auto pid = spawn(argv, pipe_fds[1]);
  // The parent gives up its write end, or read would never see the end of the output.
  close(pipe_fds[1]);
  if (!pid) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  if (child != nullptr) child->store(*pid);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) break;
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child != nullptr) child->store(0);
  FolderPicker::Answer answer;
  // A picker that ran but exited with failure, as on cancel, gives an answer without a folder;
  // nullopt means it never started.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (!output.empty()) answer.folder = output;
  }
  return answer;
}

FolderPicker::~FolderPicker() {
  // Closing the window while the picker is open ends the picker too.
  if (const pid_t pid = child_.load(); pid > 0) kill(pid, SIGTERM);
  if (thread_.joinable()) thread_.join();
}

void FolderPicker::start(std::function<void()> done) {
  if (open_.load()) return;
  // A finished thread stays joinable, and assigning over it would terminate the program. The join
  // also ensures the old callback has returned before it is replaced.
  if (thread_.joinable()) thread_.join();
  done_ = std::move(done);
  open_ = true;
  thread_ = std::thread([this] { run(); });
}

void FolderPicker::run() {
  std::optional<Answer> answer;
  try {
    answer = run_picker({"zenity", "--file-selection", "--directory"}, &child_);
    // Tried only when zenity could not be started, not when the user cancelled it.
    if (!answer) answer = run_picker({"kdialog", "--getexistingdirectory"}, &child_);
    if (!answer) {
      std::fputs("폴더 고르기 창을 열 수 없습니다: zenity도 kdialog도 없습니다\n", stderr);
      answer = Answer{std::nullopt, std::string("폴더 고르기 창이 없습니다 (zenity 또는 kdialog)")};
    }
  } catch (...) {
    answer = Answer{std::nullopt, std::string("폴더 고르기 창이 실패했습니다")};
  }
  {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  open_ = false;
  if (done_) done_();
}

std::optional<FolderPicker::Answer> FolderPicker::take_answer() {
  std::lock_guard lock(mutex_);
  return std::exchange(answer_, std::nullopt);
}

}  // namespace platform
