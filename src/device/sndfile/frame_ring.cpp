/*
 * Passes audio frames through a fixed buffer by two running counts, whose difference is what waits
 * to be read. The writer fills a span, then commits it; the reader copies out, then advances its
 * own count. Each side loads the other's count with acquire, pairing with the release store.
 */
#include "device/sndfile/frame_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelmaro {

FrameRing::FrameRing(std::size_t capacity_frames, std::size_t frame_bytes)
    : capacity_(std::bit_ceil(std::max<std::size_t>(capacity_frames, 1))),
      frame_bytes_(frame_bytes),
      storage_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_ * frame_bytes)) {}

std::uint8_t* FrameRing::WritableSpan(std::size_t& frames) {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  // The power-of-two capacity lets a mask stand for the remainder. With capacity 8, written 13 and
  // read 10, start is 5 and 5 frames are free, but only 3 precede the wrap.
  const std::size_t start = written & (capacity_ - 1);
  const std::size_t free = capacity_ - static_cast<std::size_t>(written - read);
  frames = std::min(free, capacity_ - start);
  return storage_.get() + start * frame_bytes_;
}

void FrameRing::Commit(std::size_t frames) {
  written_.store(written_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

std::size_t FrameRing::Read(std::uint8_t* out, std::size_t frames) {
  const std::uint64_t read = read_.load(std::memory_order_relaxed);
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  const std::size_t count = std::min(frames, static_cast<std::size_t>(written - read));
  if (count == 0) return 0;  // `out` may be null then
  const std::size_t start = read & (capacity_ - 1);
  const std::size_t first = std::min(count, capacity_ - start);
  std::memcpy(out, storage_.get() + start * frame_bytes_, first * frame_bytes_);
  // Copies nothing unless the read wraps.
  std::memcpy(out + first * frame_bytes_, storage_.get(), (count - first) * frame_bytes_);
  // Stored after the copying, or the writer could overwrite frames still being read.
  read_.store(read + count, std::memory_order_release);
  return count;
}

std::size_t FrameRing::DropLast(std::size_t frames) {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::size_t dropped =
      std::min(frames, static_cast<std::size_t>(written - read_.load(std::memory_order_relaxed)));
  // Moving the count back makes the next span overwrite the dropped frames.
  written_.store(written - dropped, std::memory_order_relaxed);
  return dropped;
}

void FrameRing::Clear() {
  written_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
}

}  // namespace pelmaro
