/*
 * Wraps the ONNX Runtime C API: each call's status passes through check, which turns a failure
 * into an Error, and each handle kept past a call goes into a unique_ptr whose deleter releases
 * it. Session::create builds an environment, then a session on it, and stores the output names.
 * Session::run uses those names to fetch the outputs of one float input and hands them over as
 * Outputs. Outputs::float_tensor then checks one output's kind and element type before giving a
 * view of its values, without copying them.
 */
#include "ort_session.h"

#include <algorithm>
#include <thread>

#include <onnxruntime_c_api.h>

namespace ort {
namespace {

// The table is looked up on the first call and shared by all later ones, the deleters' included.
// GetApi gives null when the loaded library is older than the headers this was built with.
const OrtApi& api() {
  static const OrtApi* const table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  if (!table) internal_fault("ONNX Runtime library does not offer API version " + std::to_string(ORT_API_VERSION));
  return *table;
}

// Turns a runtime status into our error; a null status is success.
Result<void> check(OrtStatus* status) {
  if (!status) return {};
  // The message belongs to the status, so it is copied into the error before the status is
  // released.
  Error error = runtime_error(api().GetErrorMessage(status));
  api().ReleaseStatus(status);
  return error;
}

// More intra-op threads than cores only makes the threads wait for each other: on a two-core
// machine 8 threads read a text line 4-5 times slower than 1 or 2.
constexpr unsigned kMostIntraOpThreads = 8;

struct MemoryInfoDeleter {
  void operator()(OrtMemoryInfo* info) const { api().ReleaseMemoryInfo(info); }
};
struct ShapeInfoDeleter {
  void operator()(OrtTensorTypeAndShapeInfo* info) const { api().ReleaseTensorTypeAndShapeInfo(info); }
};

Result<std::unique_ptr<OrtEnv, EnvDeleter>> create_env() {
  OrtEnv* env = nullptr;
  // Fatal only: every other problem comes back to us as a status, and is reported once, by the caller.
  if (auto ok = check(api().CreateEnv(ORT_LOGGING_LEVEL_FATAL, "vellumark", &env)); !ok) return std::move(ok).error();
  return std::unique_ptr<OrtEnv, EnvDeleter>(env);
}

Result<std::vector<std::string>> output_names(OrtSession* session) {
  std::size_t count = 0;
  if (auto ok = check(api().SessionGetOutputCount(session, &count)); !ok) return std::move(ok).error();
  // The default allocator belongs to the runtime and is not released here. Each name it hands out
  // must go back to it, once copied into a std::string.
  OrtAllocator* allocator = nullptr;
  if (auto ok = check(api().GetAllocatorWithDefaultOptions(&allocator)); !ok) return std::move(ok).error();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (auto ok = check(api().SessionGetOutputName(session, i, allocator, &name)); !ok) return std::move(ok).error();
    names.emplace_back(name);
    if (auto ok = check(api().AllocatorFree(allocator, name)); !ok) return std::move(ok).error();
  }
  return names;
}

}  // namespace

// The deleters are defined here because the header only forward-declares the runtime's types and
// does not include its API.
void EnvDeleter::operator()(OrtEnv* env) const { api().ReleaseEnv(env); }
void SessionOptionsDeleter::operator()(OrtSessionOptions* options) const { api().ReleaseSessionOptions(options); }
void SessionDeleter::operator()(OrtSession* session) const { api().ReleaseSession(session); }
void ValueDeleter::operator()(OrtValue* value) const { api().ReleaseValue(value); }

// float_tensor reports its own findings through this too, so a bad output index carries the same
// prefix as a runtime failure.
Error runtime_error(std::string_view message) { return Error(std::string(kErrorPrefix).append(message)); }

// An empty shape, as a scalar has, gives "[]".
std::string shape_text(std::span<const std::int64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

// 4 cores give 4 threads, 32 give 8.
int intra_op_threads_for(unsigned hardware_cores) {
  // An unknown core count (0) gets one thread, which every machine has.
  return static_cast<int>(std::clamp(hardware_cores, 1u, kMostIntraOpThreads));
}

Result<SessionOptions> SessionOptions::program_defaults() {
  return with_threads(intra_op_threads_for(std::thread::hardware_concurrency()));
}

Result<SessionOptions> SessionOptions::with_threads(int intra_op_threads) {
  OrtSessionOptions* raw = nullptr;
  if (auto ok = check(api().CreateSessionOptions(&raw)); !ok) return std::move(ok).error();
  SessionOptions options;
  // Owned before the setters run, so a setter that fails still gets the options released.
  options.options_.reset(raw);
  if (auto ok = check(api().SessionOptionsSetEpSelectionPolicy(raw, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
      !ok)
    return std::move(ok).error();
  if (auto ok = check(api().SetIntraOpNumThreads(raw, intra_op_threads)); !ok) return std::move(ok).error();
  return options;
}

Result<Session> Session::create(std::span<const std::uint8_t> model) {
  auto options = SessionOptions::program_defaults();
  if (!options) return std::move(options).error();
  return create(*options, model);
}

Result<Session> Session::create(const SessionOptions& options, std::span<const std::uint8_t> model) {
  auto env = create_env();
  if (!env) return std::move(env).error();
  Session session;
  // The session runs on this environment and must not outlive it. Members are destroyed in reverse
  // order of declaration, and env_ is declared first, so session_ is released before it.
  session.env_ = std::move(*env);
  OrtSession* raw = nullptr;
  if (auto ok =
          check(api().CreateSessionFromArray(session.env_.get(), model.data(), model.size(), options.get(), &raw));
      !ok)
    return std::move(ok).error();
  // Owned before the names are read, so a failure there releases the session.
  session.session_.reset(raw);
  auto names = output_names(raw);
  if (!names) return std::move(names).error();
  session.output_names_ = std::move(*names);
  return session;
}

Result<Outputs> Session::run(const char* input_name, std::span<const float> values,
                             std::span<const std::int64_t> shape) const {
  OrtMemoryInfo* raw_info = nullptr;
  if (auto ok = check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_info)); !ok)
    return std::move(ok).error();
  const std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter> info(raw_info);

  // The tensor borrows the caller's buffer instead of copying it, so `values` must stay alive
  // until Run returns. The length is passed in bytes, and creation fails when the shape needs more
  // than that.
  OrtValue* raw_input = nullptr;
  // The runtime only reads the input; its API takes the buffer as writable.
  if (auto ok = check(api().CreateTensorWithDataAsOrtValue(info.get(), const_cast<float*>(values.data()),
                                                           values.size_bytes(), shape.data(), shape.size(),
                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
      !ok)
    return std::move(ok).error();
  const std::unique_ptr<OrtValue, ValueDeleter> input(raw_input);

  std::vector<const char*> names;
  for (const std::string& name : output_names_) names.push_back(name.c_str());
  // A null slot asks the runtime to allocate that output itself; the slots are in the order of the
  // names.
  std::vector<OrtValue*> raw_outputs(names.size(), nullptr);
  const OrtValue* inputs[] = {input.get()};
  const char* input_names[] = {input_name};
  const auto ran =
      check(api().Run(session_.get(), nullptr, input_names, inputs, 1, names.data(), names.size(), raw_outputs.data()));
  // The slots are wrapped before the status is looked at. One still null needs no care, as
  // unique_ptr calls no deleter for null.
  Outputs outputs;
  for (OrtValue* value : raw_outputs) outputs.values_.emplace_back(value);  // owned even when the run failed
  if (!ran) return ran.error();
  return outputs;
}

Result<FloatTensor> Outputs::float_tensor(std::size_t index) const {
  if (index >= values_.size())
    return runtime_error("no output " + std::to_string(index) + " (the model has " + std::to_string(values_.size()) +
                         ")");
  OrtValue* value = values_[index].get();
  // A model output may also be a sequence or a map, which has no single shape or data buffer.
  int is_tensor = 0;
  if (auto ok = check(api().IsTensor(value, &is_tensor)); !ok) return std::move(ok).error();
  if (!is_tensor) return runtime_error("output " + std::to_string(index) + " is not a tensor");

  OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
  if (auto ok = check(api().GetTensorTypeAndShape(value, &raw_shape)); !ok) return std::move(ok).error();
  const std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoDeleter> shape_info(raw_shape);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (auto ok = check(api().GetTensorElementType(shape_info.get(), &type)); !ok) return std::move(ok).error();
  // GetTensorData returns an untyped pointer, so this check is what makes the cast to float below
  // valid.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return runtime_error("output " + std::to_string(index) + " is not a float tensor (element type " +
                         std::to_string(static_cast<int>(type)) + ")");

  std::size_t rank = 0;
  if (auto ok = check(api().GetDimensionsCount(shape_info.get(), &rank)); !ok) return std::move(ok).error();
  FloatTensor tensor;
  // The runtime writes `rank` dimensions into this buffer, so it must have its full size first.
  tensor.shape.resize(rank);
  if (auto ok = check(api().GetDimensions(shape_info.get(), tensor.shape.data(), rank)); !ok)
    return std::move(ok).error();
  std::size_t count = 0;
  if (auto ok = check(api().GetTensorShapeElementCount(shape_info.get(), &count)); !ok) return std::move(ok).error();
  // With no elements, as in shape [1, 0, 11947], the pointer stays null and the span is empty.
  // Shape [1, 40, 11947] gives a span of 477880 floats.
  const void* data = nullptr;
  if (count > 0)
    if (auto ok = check(api().GetTensorData(value, &data)); !ok) return std::move(ok).error();
  tensor.values = std::span<const float>(static_cast<const float*>(data), count);
  return tensor;
}

}  // namespace ort
