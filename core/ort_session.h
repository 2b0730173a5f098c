// A small API over ONNX Runtime: a session from model bytes with the program's options, one run with
// one float tensor, and the float outputs with their shapes. Every runtime failure becomes an Error
// here, once, with the same prefix for every model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtValue;

namespace ort {

// Put in front of every message that comes from the runtime.
inline constexpr std::string_view kErrorPrefix = "ONNX Runtime: ";
// The context of a failed session, followed by the model's resource path, so the error says which
// model would not load.
inline const std::string kSessionFailure = "모델 세션을 만들지 못했습니다: ";
Error runtime_error(std::string_view message);

// "[1, 40, 11947]".
std::string shape_text(std::span<const std::int64_t> shape);

struct EnvDeleter {
  void operator()(OrtEnv* env) const;
};
struct SessionOptionsDeleter {
  void operator()(OrtSessionOptions* options) const;
};
struct SessionDeleter {
  void operator()(OrtSession* session) const;
};
struct ValueDeleter {
  void operator()(OrtValue* value) const;
};

// The intra-op threads of a session on a machine with `hardware_cores` cores: as many as there are
// cores, at most 8.
int intra_op_threads_for(unsigned hardware_cores);

// The options every session of the program gets: the MAX_EFFICIENCY device policy, no provider
// registered by hand, intra_op_threads_for(the machine's cores) intra-op threads.
class SessionOptions {
 public:
  static Result<SessionOptions> program_defaults();
  // The same with another thread count (the benchmarks compare thread counts).
  static Result<SessionOptions> with_threads(int intra_op_threads);
  const OrtSessionOptions* get() const { return options_.get(); }

 private:
  std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter> options_;
};

// A float tensor of one run's outputs; `values` points into the outputs and lives as long as they do.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::span<const float> values;
};

// All outputs of one run, in the model's output order.
class Outputs {
 public:
  std::size_t size() const { return values_.size(); }
  // Output `index` as a float tensor; an error when it is not one.
  Result<FloatTensor> float_tensor(std::size_t index) const;

 private:
  friend class Session;
  std::vector<std::unique_ptr<OrtValue, ValueDeleter>> values_;
};

class Session {
 public:
  // A session over model bytes held in memory.
  static Result<Session> create(const SessionOptions& options, std::span<const std::uint8_t> model);
  // The same with the program's options.
  static Result<Session> create(std::span<const std::uint8_t> model);

  // Runs with `values` (row-major, `shape`) as the input `input_name`, no run options, fetching all outputs.
  Result<Outputs> run(const char* input_name, std::span<const float> values, std::span<const std::int64_t> shape) const;

 private:
  std::unique_ptr<OrtEnv, EnvDeleter> env_;  // the runtime keeps one environment per process, counted
  std::unique_ptr<OrtSession, SessionDeleter> session_;
  std::vector<std::string> output_names_;
};

}  // namespace ort
