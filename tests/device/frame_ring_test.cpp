// The ring between the decoder and the output, on its own: what goes in comes out once, in order,
// across its wrap, with one writer and one reader on threads of their own.

#include "device/sndfile/frame_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace pelmaro {
namespace {

constexpr std::size_t kFrameBytes = 4;

// Writes frames numbered from `next` on, as many as fit (and at most `frames`); returns how many.
std::size_t WriteNumbered(FrameRing& ring, std::uint32_t& next, std::size_t frames)
    REQUIRES(ring.writing) {
  std::size_t done = 0;
  while (done < frames) {
    std::size_t space = 0;
    std::uint8_t* span = ring.WritableSpan(space);
    space = std::min(space, frames - done);
    if (space == 0) break;
    for (std::size_t i = 0; i < space; ++i, ++next) std::memcpy(span + i * kFrameBytes, &next, 4);
    ring.Commit(space);
    done += space;
  }
  return done;
}

std::vector<std::uint32_t> ReadNumbered(FrameRing& ring, std::size_t frames)
    REQUIRES(ring.reading) {
  std::vector<std::uint32_t> out(frames);
  out.resize(ring.Read(reinterpret_cast<std::uint8_t*>(out.data()), frames));
  return out;
}

std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> numbers(count);
  for (std::uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

TEST(FrameRingTest, ItsCapacityIsAPowerOfTwoAndItHoldsNoMore) {
  for (const auto& [asked, capacity] :
       {std::pair<std::size_t, std::size_t>{0, 1}, {1, 1}, {5, 8}, {8, 8}, {65537, 131072}}) {
    FrameRing ring(asked, kFrameBytes);
    ring.HoldsWriting();  // the case is the ring's one thread
    EXPECT_EQ(ring.CapacityFrames(), capacity) << asked;
    std::uint32_t next = 0;
    EXPECT_EQ(WriteNumbered(ring, next, capacity + 3), capacity) << asked;
    EXPECT_EQ(ring.ReadableFrames(), capacity) << asked;
  }
}

TEST(FrameRingTest, FramesComeOutInOrderAcrossTheWrap) {
  FrameRing ring(8, kFrameBytes);
  ring.HoldsWriting();  // the case is the ring's one thread
  ring.HoldsReading();
  std::uint32_t next = 0;
  ASSERT_EQ(WriteNumbered(ring, next, 6), 6u);
  EXPECT_EQ(ReadNumbered(ring, 5), Numbers(0, 5));
  // The free space now wraps: the span stops at the end of the storage, the next begins at 0.
  std::size_t space = 0;
  ring.WritableSpan(space);
  EXPECT_EQ(space, 2u);
  ASSERT_EQ(WriteNumbered(ring, next, 7), 7u);
  EXPECT_EQ(ring.ReadableFrames(), 8u);
  EXPECT_EQ(ReadNumbered(ring, 20), Numbers(5, 8));
  EXPECT_EQ(ReadNumbered(ring, 1), Numbers(0, 0));
}

TEST(FrameRingTest, DropLastTakesOnlyWhatWasNotReadAndClearEmptiesIt) {
  const struct {
    std::size_t written;
    std::size_t read;
    std::size_t drop;
    std::size_t dropped;
  } cases[] = {{6, 2, 3, 3}, {6, 2, 4, 4}, {6, 2, 10, 4}, {6, 6, 1, 0}, {0, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.written << " written, " << c.read << " read, drop " << c.drop);
    FrameRing ring(8, kFrameBytes);
    ring.HoldsWriting();  // the case is the ring's one thread
    ring.HoldsReading();
    std::uint32_t next = 0;
    WriteNumbered(ring, next, c.written);
    ReadNumbered(ring, c.read);
    EXPECT_EQ(ring.DropLast(c.drop), c.dropped);
    // What is written next follows what was kept.
    const auto kept = static_cast<std::uint32_t>(c.written - c.dropped);
    next = 100;
    WriteNumbered(ring, next, 2);
    std::vector<std::uint32_t> expected =
        Numbers(static_cast<std::uint32_t>(c.read), kept - static_cast<std::uint32_t>(c.read));
    expected.push_back(100);
    expected.push_back(101);
    EXPECT_EQ(ReadNumbered(ring, 20), expected);
  }
  FrameRing ring(8, kFrameBytes);
  ring.HoldsWriting();
  ring.HoldsReading();
  std::uint32_t next = 0;
  WriteNumbered(ring, next, 8);
  ring.Clear();
  EXPECT_EQ(ring.ReadableFrames(), 0u);
  EXPECT_EQ(WriteNumbered(ring, next, 20), 8u);
}

// One writer and one reader on threads of their own, as the decoder and the output: every frame
// once, in order, none torn.
TEST(FrameRingTest, AWriterAndAReaderOnTheirOwnThreadsPassEveryFrameOnceInOrder) {
  constexpr std::uint32_t kTotal = 1 << 20;
  FrameRing ring(1024, kFrameBytes);
  std::thread writer([&] {
    ring.HoldsWriting();
    std::uint32_t next = 0;
    while (next < kTotal) {
      WriteNumbered(ring, next, std::min<std::size_t>(kTotal - next, 300));
      std::this_thread::yield();
    }
  });
  ring.HoldsReading();
  std::uint32_t expected = 0;
  bool in_order = true;
  while (expected < kTotal && in_order) {
    for (const std::uint32_t n : ReadNumbered(ring, 257)) in_order = in_order && n == expected++;
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(in_order) << "out of order before frame " << expected;
  EXPECT_EQ(ring.ReadableFrames(), 0u);
}

}  // namespace
}  // namespace pelmaro
