#pragma once

#include <cstdint>
#include <vector>

namespace pelmaro {

// The account of the frames queued for the output since the last start: which frame of the file
// each of them is, through the jumps back to the loop's start while looping, the cuts a switch of
// the loop makes, and where the queue ends. Queued frames are numbered from 0 at each Start, as
// the output counts what it is handed. One thread at a time; no locks, no I/O.
class QueueLedger {
 public:
  // A file of `length` frames whose loop, while looping, is [loop_start, loop_end); no loop at
  // all where that is empty.
  QueueLedger(std::int64_t length, std::int64_t loop_start, std::int64_t loop_end);

  // Forgets what was queued; the next frame queued is `frame` (within the file).
  void Start(std::int64_t frame);
  // Forgets what was queued, and numbers anew from 0 what is queued next: the frame that follows
  // the first `index` of the frames queued (at most QueuedFrames()) by the loop setting, as
  // Cut(index) would queue it; a switch of the loop cuts there as it would have.
  void Rebase(std::int64_t index);

  // The first queued frame that looping (or not) would have queued otherwise: where the frame
  // after the loop's end was queued in place of its start, or the first jump back to its start;
  // QueuedFrames() when there is none. Changes nothing.
  std::int64_t CutFor(bool looping) const;
  // Keeps what was queued before `index` (at most QueuedFrames()) and queues on from there
  // looping or not: after the loop's end comes its start while looping.
  void Cut(std::int64_t index, bool looping);

  // What to queue next: `frames` frames from the file's `frame` on, up to the loop's end while
  // looping and to the file's end otherwise; none once everything is queued.
  struct Run {
    std::int64_t frame;
    std::int64_t frames;
    bool loops;  // the loop's start follows them
  };
  Run Next() const;
  // `frames` more were queued as Next says, on through as many turns of the loop as they cover.
  void Queued(std::int64_t frames);
  // The file gave no more (it was cut short, or fails): what is queued is all there is.
  void EndHere() { short_end_ = true; }

  std::int64_t QueuedFrames() const { return queued_; }
  // Everything there is has been queued.
  bool Ended() const { return short_end_ || Next().frames == 0; }
  // The file frame that the `index`-th queued frame is; for QueuedFrames() the one that would
  // come next. Never beyond the file's length.
  std::int64_t FileFrameOf(std::int64_t index) const;
  // Whether the loop applies at all, and its length.
  bool HasLoop() const { return loop_end_ > loop_start_; }
  std::int64_t LoopFrames() const { return loop_end_ - loop_start_; }
  std::int64_t LoopStart() const { return loop_start_; }
  std::int64_t LoopEnd() const { return loop_end_; }

 private:
  // From queued frame `index` on, file frames from `frame`, and while `looping` the loop's turns
  // after its end; until the next span begins.
  struct Span {
    std::int64_t index;
    std::int64_t frame;
    bool looping;
  };
  // The frames of `span` before its first jump back to the loop's start; INT64_MAX for none.
  std::int64_t FirstTurnEnd(const Span& span) const;
  std::int64_t FrameIn(const Span& span, std::int64_t index) const;
  // Whether the frame queued before the span's first is the loop's last.
  bool FollowsLoopEnd(const Span& span) const;

  std::int64_t length_;
  std::int64_t loop_start_;
  std::int64_t loop_end_;
  std::vector<Span> spans_;  // by index; never empty
  std::int64_t queued_ = 0;
  bool short_end_ = false;
  bool rebased_after_loop_end_ = false;  // the frame before the first queued was the loop's last
};

}  // namespace pelmaro
