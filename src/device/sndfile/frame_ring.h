#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelmaro {

// A ring of audio frames between one writer (the decoder) and one reader (the output, which
// reads under its own lock, on whichever thread hands it sound). Neither side locks or
// allocates; the counts only grow, so full and empty are told apart.
class FrameRing {
 public:
  // `capacity_frames` is rounded up to a power of two.
  FrameRing(std::size_t capacity_frames, std::size_t frame_bytes);

  std::size_t CapacityFrames() const { return capacity_; }

  // Writer: the free space that follows on without wrapping, then how much of it was filled.
  std::uint8_t* WritableSpan(std::size_t& frames);
  void Commit(std::size_t frames);

  // Reader: copies up to `frames` frames into `out`; returns how many.
  std::size_t Read(std::uint8_t* out, std::size_t frames);
  // Frames written and not yet read; either side.
  std::size_t ReadableFrames() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }

  // While neither side runs: drops up to `frames` of the frames written last and not read yet;
  // returns how many it dropped.
  std::size_t DropLast(std::size_t frames);
  // Drops everything; only while neither side runs.
  void Clear();

 private:
  std::size_t capacity_;
  std::size_t frame_bytes_;
  // Left as the system gives it: zeroing megabytes at each open would delay the first sound,
  // and the decoder writes each page before the output reads it.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::atomic<std::uint64_t> written_{0};  // advanced by the writer only
  std::atomic<std::uint64_t> read_{0};     // advanced by the reader only
};

}  // namespace pelmaro
