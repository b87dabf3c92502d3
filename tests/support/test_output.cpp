/*
 * Hear and Take pull buffers from the source through Fill into a byte queue, and Hear alone moves
 * them from its front into the record of what was heard. One mutex guards this state and stays
 * held across Fill; it is let go inside those calls only while they wait for more. An output
 * starts paused, so Resume has to come before either pulls anything. The park at the end builds
 * such outputs and remembers the newest.
 */
#include "support/test_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

namespace pelmaro::test {

TestOutput::TestOutput(const OutputFormat& format, FrameSource& source, std::size_t held_frames,
                       bool takes_back)
    : source_(source),
      frame_bytes_(format.FrameBytes()),
      most_held_(held_frames),
      takes_back_(takes_back) {}

void TestOutput::Pause() {
  const MutexLock lock(mutex_);
  paused_ = true;
}

void TestOutput::Resume() {
  const MutexLock lock(mutex_);
  paused_ = false;
}

// heard_ is kept, so after a Discard HeardFrames counts from zero while Heard still returns the
// earlier bytes too.
void TestOutput::Discard() {
  const MutexLock lock(mutex_);
  held_.clear();
  heard_frames_ = 0;
  drained_ = false;
  drain_told_ = false;
}

void TestOutput::WithoutFill(const std::function<void()>& change) {
  const MutexLock lock(mutex_);
  change();
}

void TestOutput::MoreReady() {
  {
    const MutexLock lock(mutex_);
    more_ready_ = true;
  }
  more_.notify_all();
}

void TestOutput::Drain() {
  {
    const MutexLock lock(mutex_);
    drained_ = true;
    TellIfDrained();
  }
  more_.notify_all();
}

void TestOutput::SetDrainedCallback(std::function<void()> drained) {
  const MutexLock lock(mutex_);
  on_drained_ = std::move(drained);
}

// The callback runs with mutex_ held. drain_told_ is set first and holds back a second notice
// until new frames, a TakeBack or a Discard clear it.
void TestOutput::TellIfDrained() {
  if (!drained_ || drain_told_ || !held_.empty()) return;
  drain_told_ = true;
  if (on_drained_) on_drained_();
}

std::int64_t TestOutput::HandedFrames() const {
  const MutexLock lock(mutex_);
  return heard_frames_ + static_cast<std::int64_t>(HeldFrames());
}

std::int64_t TestOutput::HeardFrames() const {
  const MutexLock lock(mutex_);
  return heard_frames_;
}

// Inside WithoutFill, which holds the lock. More is coming in their place.
std::int64_t TestOutput::TakeBack(std::int64_t frames) {
  drained_ = false;
  drain_told_ = false;
  if (!takes_back_) return 0;
  // A negative count becomes 0 before the cast, which would turn it into a huge one; asking for
  // 500 with 300 held gives back 300. They come off the queue's end, so what is heard next stays.
  const auto back =
      std::min(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)), HeldFrames());
  held_.resize(held_.size() - back * frame_bytes_);
  return static_cast<std::int64_t>(back);
}

std::size_t TestOutput::TakeBuffer(std::vector<std::uint8_t>& buffer) {
  more_ready_ = false;
  const std::size_t got = source_.Fill(buffer.data(), kBufferFrames);
  held_.insert(held_.end(), buffer.begin(),
               buffer.begin() + static_cast<std::ptrdiff_t>(got * frame_bytes_));
  if (got > 0) {
    drain_told_ = false;
    starved_ = false;
  }
  return got;
}

bool TestOutput::WaitForMore(MutexLock& lock) {
  // One deadline for the whole wait, so that wakeups which bring nothing do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!more_ready_ && !drained_ && !paused_) {
    if (lock.WaitUntil(more_, deadline) == std::cv_status::timeout) break;
  }
  if (more_ready_ || drained_ || paused_) return true;
  ADD_FAILURE() << "the source gave nothing for ten seconds";
  return false;
}

std::size_t TestOutput::Hear(std::size_t frames) {
  MutexLock lock(mutex_);
  std::vector<std::uint8_t> buffer(kBufferFrames * frame_bytes_);
  std::size_t played = 0;
  // With 1000 held frames the limit is 1256: full buffers go in at 0, 256, 512, 768 and 1024, and
  // the queue stops at 1280. A short buffer ends the filling early.
  while (played < frames && !paused_) {
    // As a server does: keeps its queue full, a buffer at a time.
    while (HeldFrames() < most_held_ + kBufferFrames && TakeBuffer(buffer) == kBufferFrames) {
    }
    if (held_.empty()) {
      TellIfDrained();
      if (drained_) break;
      // Silence from here until the source has more.
      if (!std::exchange(starved_, true)) source_.Starved();
      if (!WaitForMore(lock)) break;
      continue;
    }
    // At most one buffer at a time, so the queue is filled again in between: Hear(300) plays 256,
    // then 44.
    const std::size_t count = std::min({frames - played, HeldFrames(), kBufferFrames});
    const auto end = held_.begin() + static_cast<std::ptrdiff_t>(count * frame_bytes_);
    heard_.insert(heard_.end(), held_.begin(), end);
    held_.erase(held_.begin(), end);
    heard_frames_ += static_cast<std::int64_t>(count);
    played += count;
    TellIfDrained();
  }
  return played;
}

void TestOutput::Take() {
  MutexLock lock(mutex_);
  std::vector<std::uint8_t> buffer(kBufferFrames * frame_bytes_);
  while (HeldFrames() < most_held_ + kBufferFrames && !paused_) {
    if (TakeBuffer(buffer) == kBufferFrames) continue;
    if (drained_ || !WaitForMore(lock)) break;
  }
}

// A pause, or a wait that timed out, also makes Hear return 0 and ends the loop.
void TestOutput::HearToEnd() {
  while (Hear(SIZE_MAX) > 0) {
  }
}

std::vector<std::uint8_t> TestOutput::Heard() const {
  const MutexLock lock(mutex_);
  return heard_;
}

TestOutputs::TestOutputs(std::size_t held_frames, bool takes_back)
    : park_([this, held_frames, takes_back](const OutputFormat& format,
                                            const std::string& /*stream_name*/,
                                            FrameSource& source) -> std::unique_ptr<AudioOutput> {
        auto output = std::make_unique<TestOutput>(format, source, held_frames, takes_back);
        last_ = output.get();
        return output;
      }) {}

TestOutput& TestOutputs::Last() const {
  if (last_ == nullptr) throw std::logic_error("no output was opened");
  return *last_;
}

}  // namespace pelmaro::test
