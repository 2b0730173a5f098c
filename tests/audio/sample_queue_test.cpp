/*
 * Checks the bounded sample queue that carries audio from an input callback to an output callback.
 * The first tests push and pop directly, comparing results with exact sequences or with a simple
 * model, so order, loss and padding are all checked sample by sample. The callback tests then send
 * byte blocks through both callbacks, which share one queue and one volume. They cover gain, a
 * poisoned queue and callback states that have not been given a queue.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "audio.h"

namespace {

// Distinct, non-zero samples, so that a lost, repeated or invented sample shows.
std::vector<float> ramp(std::size_t count, float first = 1.0f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = first + static_cast<float>(i);
  return samples;
}

// The -1 prefill is neither a ramp value nor silence, so a sample the queue fails to write stands
// out.
std::vector<float> pop(SampleQueue& queue, std::size_t count, float gain = 1.0f) {
  std::vector<float> block(count, -1.0f);
  queue.pop_scaled(block, gain);
  return block;
}

TEST(SampleQueue, CapIsTwoHundredMilliseconds) {
  // The cap is channels times rate divided by 5, and zero when either factor is not positive: 2 x
  // 48000 / 5 = 19200. The INT_MAX row also fixes the order, since dividing the rate first would
  // give 109521665895.
  const struct {
    int channels;
    int rate;
    std::size_t expected;
  } cases[] = {
      {2, 48000, 19200},
      {1, 44100, 8820},
      {2, 22050, 8820},
      {1, 8001, 1600},  // integer division
      {255, INT_MAX, 109521665997},  // would overflow in 32 bits
      {0, 48000, 0},
      {2, 0, 0},
      {2, -48000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleQueue::cap_for(c.channels, c.rate), c.expected) << c.channels << " x " << c.rate;
  }
}

TEST(SampleQueue, KeepsOnlyTheNewestCapSamples) {
  const struct {
    int channels;
    int rate;
    std::size_t block;
    std::size_t pushed;
  } cases[] = {
      {2, 48000, 4096, 19200 + 1000},
      {2, 48000, 4096, 19200},
      {2, 48000, 4096, 5000},
      {1, 44100, 2048, 8820 * 3 + 7},
      {1, 44100, 20000, 20000},  // one block larger than the whole cap
  };
  for (const auto& c : cases) {
    const std::size_t cap = SampleQueue::cap_for(c.channels, c.rate);
    SampleQueue queue(cap);
    const std::vector<float> input = ramp(c.pushed);
    for (std::size_t at = 0; at < input.size(); at += c.block) {
      const std::size_t size = std::min(c.block, input.size() - at);
      queue.push(std::span(input).subspan(at, size));
      // Checked after every push because the bound must hold between blocks, not only once the
      // input has ended.
      ASSERT_LE(queue.size(), cap);
    }
    const std::size_t kept = std::min(cap, c.pushed);
    ASSERT_EQ(queue.size(), kept) << c.pushed << " into " << cap;
    // With 20200 samples pushed into a cap of 19200, the first 1000 are dropped and the expected
    // block starts at value 1001.
    const std::vector<float> expected(input.end() - static_cast<std::ptrdiff_t>(kept), input.end());
    EXPECT_EQ(pop(queue, kept), expected) << c.pushed << " into " << cap;
  }
}

TEST(SampleQueue, RunsDryIntoSilence) {
  SampleQueue queue(SampleQueue::cap_for(2, 48000));
  queue.push(ramp(3));
  EXPECT_EQ(pop(queue, 6), (std::vector<float>{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(pop(queue, 4), (std::vector<float>{0, 0, 0, 0}));
}

// Against a plain double-ended queue that appends a block and then trims the front: random block
// sizes make the ring wrap at every position.
TEST(SampleQueue, BehavesLikeAppendThenTrim) {
  // The cap lies below the largest block size of 50, so some pushes can exceed the whole ring; a
  // size of 0 is possible too.
  const std::size_t cap = 37;
  SampleQueue queue(cap);
  std::deque<float> model;
  std::mt19937 random(15);
  std::uniform_int_distribution<std::size_t> sizes(0, 50);
  float next = 1.0f;
  for (int step = 0; step < 2000; ++step) {
    if (random() % 2 == 0) {
      const std::vector<float> block = ramp(sizes(random), next);
      // Advances past trimmed samples too, so values never repeat. At most 2000 x 50 = 100000 is
      // reached, well within the integers a float holds exactly.
      next += static_cast<float>(block.size());
      queue.push(block);
      model.insert(model.end(), block.begin(), block.end());
      while (model.size() > cap) model.pop_front();
    } else {
      const std::size_t size = sizes(random);
      std::vector<float> expected(size, 0.0f);
      for (std::size_t i = 0; i < size && !model.empty(); ++i) {
        expected[i] = model.front();
        model.pop_front();
      }
      ASSERT_EQ(pop(queue, size), expected) << "step " << step;
    }
    ASSERT_EQ(queue.size(), model.size()) << "step " << step;
  }
}

// The callbacks over raw byte blocks as SDL hands them.
struct Streams {
  // The queue and volume must stay declared before the two callback states, whose initialisers
  // read them in declaration order.
  std::shared_ptr<SampleQueue> queue = std::make_shared<SampleQueue>(SampleQueue::cap_for(2, 48000));
  std::shared_ptr<SharedVolume> volume = std::make_shared<SharedVolume>();
  InputCallbackState input{queue};
  OutputCallbackState output{queue, volume};

  void feed(std::vector<float> block) {
    // The callback takes its length in bytes, so three samples are passed as 12.
    on_input_samples(&input, reinterpret_cast<std::uint8_t*>(block.data()), static_cast<int>(block.size() * 4));
  }
  std::vector<float> play(std::size_t count) {
    std::vector<float> block(count, -1.0f);
    on_output_samples(&output, reinterpret_cast<std::uint8_t*>(block.data()), static_cast<int>(count * 4));
    return block;
  }
};

TEST(PassthroughCallbacks, OutputIsInputTimesTheGain) {
  const struct {
    float gain;
    std::vector<float> input;
    std::vector<float> expected;
  } cases[] = {
      {1.0f, {0.25f, -0.5f, 1.0f}, {0.25f, -0.5f, 1.0f, 0.0f}},
      {0.5f, {0.25f, -0.5f, 1.0f}, {0.125f, -0.25f, 0.5f, 0.0f}},
      {0.5f, {0.3f, -0.7f}, {0.3f * 0.5f, -0.7f * 0.5f, 0.0f, 0.0f}},
      {0.0f, {0.25f, -0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    Streams streams;
    streams.volume->store(c.gain);
    streams.feed(c.input);
    // Exact comparison works at gain 0 as well, because a product of -0.0 compares equal to 0.0.
    EXPECT_EQ(streams.play(4), c.expected) << "gain " << c.gain;
    // Muted or not, the queue is drained.
    EXPECT_EQ(streams.queue->size(), 0u) << "gain " << c.gain;
  }
}

TEST(PassthroughCallbacks, GainChangesBetweenBlocks) {
  Streams streams;
  streams.feed({0.5f, 0.5f, 0.5f, 0.5f});
  // Stored after the feed, so the expected 0.25 shows that gain is applied on output, not when
  // samples are queued.
  streams.volume->store(0.5f);
  EXPECT_EQ(streams.play(2), (std::vector<float>{0.25f, 0.25f}));
  streams.volume->store(0.0f);
  EXPECT_EQ(streams.play(2), (std::vector<float>{0.0f, 0.0f}));
}

TEST(PassthroughCallbacks, PoisonedQueueDropsInputAndPlaysSilence) {
  Streams streams;
  streams.feed({0.5f, 0.5f});
  streams.queue->poison();
  streams.feed({0.75f, 0.75f});
  EXPECT_EQ(streams.play(4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(streams.queue->size(), 2u);  // the block before the failure stays, unplayed
}

TEST(PassthroughCallbacks, UnfinishedStartHandsSilence) {
  // Before the queue is handed over, an input block is dropped and the output is silent.
  InputCallbackState input;
  OutputCallbackState output;
  // Non-zero contents make the final check meaningful: the output callback has to overwrite them
  // with silence.
  std::vector<float> block = {0.5f, 0.5f};
  on_input_samples(&input, reinterpret_cast<std::uint8_t*>(block.data()), 8);
  on_output_samples(&output, reinterpret_cast<std::uint8_t*>(block.data()), 8);
  EXPECT_EQ(block, (std::vector<float>{0, 0}));
}

}  // namespace
