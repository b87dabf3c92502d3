#include "device/sndfile/queue_ledger.h"

#include <algorithm>
#include <cstdint>

namespace pelmaro {

QueueLedger::QueueLedger(std::int64_t length, std::int64_t loop_start, std::int64_t loop_end)
    : length_(std::max<std::int64_t>(length, 0)),
      loop_start_(std::clamp<std::int64_t>(loop_start, 0, length_)),
      loop_end_(std::clamp<std::int64_t>(loop_end, 0, length_)),
      spans_{{0, 0, false}} {}

void QueueLedger::Start(std::int64_t frame) {
  const bool looping = spans_.back().looping;
  spans_.assign(1, {0, std::clamp<std::int64_t>(frame, 0, length_), looping});
  queued_ = 0;
  short_end_ = false;
  rebased_after_loop_end_ = false;
}

void QueueLedger::Rebase(std::int64_t index) {
  Cut(index, spans_.back().looping);
  const Span after = spans_.back();
  const bool follows = FollowsLoopEnd(after);
  spans_.assign(1, {0, after.frame, after.looping});
  queued_ = 0;
  rebased_after_loop_end_ = follows;
}

std::int64_t QueueLedger::FirstTurnEnd(const Span& span) const {
  // A span that begins at or after the loop's end goes on to the file's end.
  if (!span.looping || !HasLoop() || span.frame >= loop_end_) return INT64_MAX;
  return span.index + (loop_end_ - span.frame);
}

std::int64_t QueueLedger::FrameIn(const Span& span, std::int64_t index) const {
  const std::int64_t turn_end = FirstTurnEnd(span);
  if (index < turn_end) return std::min(span.frame + (index - span.index), length_);
  // With loop [20, 50) and a span from frame 0, index 49 is frame 49, 50 is 20 and 95 is 35.
  return loop_start_ + (index - turn_end) % LoopFrames();
}

std::int64_t QueueLedger::FileFrameOf(std::int64_t index) const {
  // The last span that begins at or before the index.
  auto span = std::upper_bound(spans_.begin(), spans_.end(), index,
                               [](std::int64_t i, const Span& s) { return i < s.index; });
  return FrameIn(*std::prev(span), std::max<std::int64_t>(index, 0));
}

QueueLedger::Run QueueLedger::Next() const {
  if (short_end_) return {FileFrameOf(queued_), 0, false};
  const Span& span = spans_.back();
  const std::int64_t frame = FrameIn(span, queued_);
  const bool loops = FirstTurnEnd(span) != INT64_MAX;
  // While looping, frame stays below loop_end_, so the run is never empty.
  return {frame, (loops ? loop_end_ : length_) - frame, loops};
}

void QueueLedger::Queued(std::int64_t frames) { queued_ += frames; }

bool QueueLedger::FollowsLoopEnd(const Span& span) const {
  if (span.index == 0) return rebased_after_loop_end_;
  return FileFrameOf(span.index - 1) == loop_end_ - 1;
}

std::int64_t QueueLedger::CutFor(bool looping) const {
  const Span& span = spans_.back();
  if (span.looping == looping || !HasLoop()) return queued_;
  // A span that a switch began right after the loop's last frame differs from its first frame
  // on: its start, or the frame after the loop's end, is what the other setting queued there.
  if (FollowsLoopEnd(span)) return span.index;
  if (looping) {
    // Where the frame after the loop's end was queued, if it was.
    if (span.frame >= loop_end_) return queued_;
    return std::min(queued_, span.index + (loop_end_ - span.frame));
  }
  return std::min(queued_, FirstTurnEnd(span));
}

void QueueLedger::Cut(std::int64_t index, bool looping) {
  index = std::clamp<std::int64_t>(index, 0, queued_);
  // After the frame before the cut; at the very start, the first frame, unless a rebase put the
  // loop's last frame before it.
  const bool after_frame = index > 0 || rebased_after_loop_end_;
  std::int64_t frame = index > 0     ? FileFrameOf(index - 1) + 1
                       : after_frame ? loop_end_
                                     : spans_.front().frame;
  if (after_frame && looping && HasLoop() && frame == loop_end_) frame = loop_start_;
  while (spans_.size() > 1 && spans_.back().index >= index) spans_.pop_back();
  if (spans_.back().index >= index) spans_.clear();
  spans_.push_back({index, std::min(frame, length_), looping});
  queued_ = index;
  short_end_ = false;
}

}  // namespace pelmaro
