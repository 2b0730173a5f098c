// The stop flag of one recognition run: false at creation, set once, never reset. Copies share
// the flag, so every thread of the run can hold one.
#pragma once

#include <atomic>
#include <memory>

class StopFlag {
 public:
  StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // Copies share the flag; a move copies too, so no holder is ever left without one.
  StopFlag(const StopFlag&) = default;
  StopFlag& operator=(const StopFlag&) = default;
  ~StopFlag() = default;

  void set() const { flag_->store(true); }
  bool is_set() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};
