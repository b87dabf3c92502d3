#include "device/playback.h"

#include <algorithm>
#include <cstring>

#include "device/mm_control.h"

namespace pelmaro {
namespace {

// A second of sound decoded ahead, so the decoder wakes four times a second, and always many of
// the output's buffers (8192 frames at most).
std::size_t RingFrames(int rate) {
  return std::max<std::size_t>(static_cast<std::size_t>(rate), 65536);
}

}  // namespace

Playback::Playback(std::unique_ptr<SoundFile> file, UiLoop& loop, std::function<void()> on_end)
    : file_(std::move(file)),
      loop_(loop),
      on_end_(std::move(on_end)),
      ring_(RingFrames(file_->Format().rate), file_->Format().FrameBytes()),
      refill_period_(std::clamp<std::int64_t>(
          static_cast<std::int64_t>(ring_.CapacityFrames()) * 250 / file_->Format().rate, 1, 250)),
      output_(OpenAudioOutput(file_->Format(), *this)) {
  decoder_ = std::thread([this] { DecodeLoop(); });
}

Playback::~Playback() {
  output_.reset();
  {
    const std::lock_guard lock(decoder_mutex_);
    quit_ = true;
  }
  decoder_wake_.notify_one();
  decoder_.join();
}

std::int64_t Playback::PositionFrames() const {
  return std::min(start_frame_ + heard_.load(std::memory_order_acquire), LengthFrames());
}

void Playback::PlayFrom(std::int64_t frame) {
  output_->Pause();
  {
    const std::lock_guard lock(decoder_mutex_);
    ++generation_;
    end_posted_ = false;
    // Drops stale frames queued before the seek.
    ring_.Clear();
    handed_.store(0, std::memory_order_relaxed);
    heard_.store(0, std::memory_order_relaxed);
    drained_.store(false, std::memory_order_relaxed);
    started_ = true;
    start_frame_ = std::clamp<std::int64_t>(frame, 0, LengthFrames());
    const bool at_end = start_frame_ == LengthFrames();
    if (!at_end && !file_->Seek(start_frame_)) {
      input_done_.store(true, std::memory_order_release);
      throw DeviceError(kErrFileUnreadable);
    }
    input_done_.store(at_end, std::memory_order_release);
    // What the output takes first; the decoder thread does the rest.
    DecodeLocked(2 * output_->BufferFrames());
  }
  output_->Resume();
  decoder_wake_.notify_one();
}

void Playback::Hold() {
  output_->Pause();
  // The buffer the output was given last plays out.
  heard_.store(handed_.load(std::memory_order_relaxed), std::memory_order_release);
}

void Playback::Resume() { output_->Resume(); }

void Playback::Fill(std::uint8_t* out, std::size_t frames) {
  const bool input_done = input_done_.load(std::memory_order_acquire);
  const std::size_t got = ring_.Read(out, frames);
  const std::size_t frame_bytes = file_->Format().FrameBytes();
  std::memset(out + got * frame_bytes, 0, (frames - got) * frame_bytes);
  // The previous buffer has been played by the time the output asks for the next.
  const std::int64_t handed = handed_.load(std::memory_order_relaxed);
  heard_.store(handed, std::memory_order_release);
  handed_.store(handed + static_cast<std::int64_t>(got), std::memory_order_relaxed);
  if (got == 0 && input_done) drained_.store(true, std::memory_order_release);
}

void Playback::DecodeLocked(std::size_t at_most) {
  if (input_done_.load(std::memory_order_relaxed)) return;
  while (at_most > 0) {
    std::size_t space = 0;
    std::uint8_t* span = ring_.WritableSpan(space);
    space = std::min(space, at_most);
    if (space == 0) return;
    at_most -= space;
    const std::size_t got = file_->Read(span, space);
    ring_.Commit(got);
    if (got < space) {
      // The end of the data, or a read error: what came is all there is.
      input_done_.store(true, std::memory_order_release);
      return;
    }
  }
}

void Playback::DecodeLoop() {
  std::unique_lock lock(decoder_mutex_);
  while (!quit_) {
    DecodeLocked();
    if (!end_posted_ && drained_.load(std::memory_order_acquire)) {
      end_posted_ = true;
      loop_.Post([this, alive = std::weak_ptr<int>(alive_), generation = generation_] {
        if (alive.expired() || generation != generation_ || !Finished()) return;
        on_end_();
      });
    }
    decoder_wake_.wait_for(lock, refill_period_);
  }
}

}  // namespace pelmaro
