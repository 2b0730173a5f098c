// Audio callbacks run on SDL's real-time threads: they must not allocate. Every allocation of this
// test program goes through the counter below, which counts only while a thread has it armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio.h"

namespace {

thread_local bool counting = false;
std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size) {
  if (counting) allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

TEST(PassthroughCallbacks, AllocateNothing) {
  // 48 kHz stereo in SDL's default block of 4096 frames; the input runs ahead of the output so the
  // queue fills up to its cap, trims, and runs dry again.
  auto queue = std::make_shared<SampleQueue>(SampleQueue::cap_for(2, 48000));
  InputCallbackState input{queue};
  OutputCallbackState output{queue, std::make_shared<SharedVolume>(0.5f)};
  std::vector<float> in_block(8192, 0.25f);
  std::vector<float> out_block(8192);
  auto* in_bytes = reinterpret_cast<std::uint8_t*>(in_block.data());
  auto* out_bytes = reinterpret_cast<std::uint8_t*>(out_block.data());
  const int length = static_cast<int>(in_block.size() * sizeof(float));

  allocations = 0;
  counting = true;
  for (int round = 0; round < 50; ++round) {
    on_input_samples(&input, in_bytes, length);
    on_input_samples(&input, in_bytes, length);
    on_output_samples(&output, out_bytes, length);
  }
  for (int round = 0; round < 10; ++round) on_output_samples(&output, out_bytes, length);
  counting = false;

  EXPECT_EQ(allocations.load(), 0u);
  // The rounds did move samples: the last block is silence, and the queue is empty again.
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_EQ(out_block.front(), 0.0f);
}

TEST(PassthroughCallbacks, CounterSeesAllocations) {
  // The counter itself must work, or the test above proves nothing.
  allocations = 0;
  counting = true;
  auto* grown = new std::vector<float>(100);
  counting = false;
  delete grown;
  EXPECT_EQ(allocations.load(), 2u);
}

}  // namespace
