#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/thread_safety.h"

namespace pelmaro {

// A ring of audio frames between one writer and one reader, each of which may be any thread so
// long as one writes and one reads at a time. Neither side locks or allocates; the counts only
// grow, so full and empty are told apart.
//
// The two sides are roles that the analysis checks: whoever writes holds `writing`, whoever reads
// holds `reading`, and dropping frames takes both. The ring's owner says what stands for each
// (Playback: its mutex for the writing side, the output's lock for the reading side) and claims
// the role where that is held.
class FrameRing {
 public:
  class CAPABILITY("ring side") Side {};

  // `capacity_frames` is rounded up to a power of two.
  FrameRing(std::size_t capacity_frames, std::size_t frame_bytes);

  std::size_t CapacityFrames() const { return capacity_; }

  // The free space that follows on without wrapping, then how much of it was filled.
  std::uint8_t* WritableSpan(std::size_t& frames) REQUIRES(writing);
  void Commit(std::size_t frames) REQUIRES(writing);

  // Copies up to `frames` frames into `out`; returns how many.
  std::size_t Read(std::uint8_t* out, std::size_t frames) REQUIRES(reading);
  // Frames written and not yet read; anyone.
  std::size_t ReadableFrames() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }

  // Drops up to `frames` of the frames written last and not read yet; returns how many it
  // dropped.
  std::size_t DropLast(std::size_t frames) REQUIRES(writing, reading);
  // Drops everything.
  void Clear() REQUIRES(writing, reading);

  Side writing;
  Side reading;
  // Where the caller holds what stands for a side, or is the one thread that uses it (a test):
  // the side is held from there to the end of the caller's scope.
  void HoldsWriting() const ASSERT_CAPABILITY(writing) {}
  void HoldsReading() const ASSERT_CAPABILITY(reading) {}

 private:
  const std::size_t capacity_;
  const std::size_t frame_bytes_;
  // Left as the system gives it: zeroing megabytes at each open would delay the first sound,
  // and the decoder writes each page before the output reads it.
  const std::unique_ptr<std::uint8_t[]> storage_;
  std::atomic<std::uint64_t> written_{0};  // advanced by the writer only
  std::atomic<std::uint64_t> read_{0};     // advanced by the reader only
};

}  // namespace pelmaro
