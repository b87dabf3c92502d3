#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/output/audio_output.h"
#include "device/sndfile/frame_ring.h"
#include "device/sndfile/queue_ledger.h"
#include "device/sndfile/sound_file.h"
#include "device/sndfile/wakeup.h"
#include "device/thread_safety.h"
#include "device/ui_loop.h"
#include "device/volume.h"

namespace pelmaro {

// One output and the files queued into it: a decoder thread reads the open file, and after its
// last frame the next one when it is given one of the output's format, into the frame ring; the
// output's callback copies it out. Members are called on the UI thread; `on_end` runs there too,
// posted through the loop, once everything up to the end has been heard, and `on_next` once the
// sound has crossed into the next file, which is the playback's file from then on.
//
// clang-format off
// States, as the ledgers and the output's counts tell them:
//   idle      nothing started (Started() false); nothing is queued.
//   queuing   started, and there is more to queue: the rest of the file, or the next file after
//             the file's end.
//   draining  everything there is has been queued: the last frames are in the ring or with the
//             output.
//   ended     the output has heard all that was queued; the end is posted once.
// PlayFrom (UI thread) moves any state to queuing (or to draining at the file's end); SetLoop and
// SetNext (UI thread) may move draining back to queuing as they cut what was queued or give a
// next file; the decoder moves queuing to draining (it queued the last frame, or the file gave no
// more) and draining to ended. Hold and Resume hold and release the output in any state.
//
// Threads and fields:
//   any thread    format_, frame_bytes_, alive_ and output_ are fixed once constructed; wake_ is
//                 woken from anywhere.
//   UI thread     calls every member; calls the output's Pause, Resume, Discard and WithoutFill.
//   decoder       DecodeLoop. It takes mutex_ to plan a read and again to commit it, and reads
//                 with no lock held: the track's input, its loop bounds (const) and its turn
//                 cache (the decoder's alone). A read is dropped when generation_ moved on
//                 meanwhile (PlayFrom, SetLoop, SetNext). It sleeps on wake_ until woken or until
//                 what it waits for is due; a wake given between its last look and its sleep ends
//                 the sleep at once.
//   output        Fill, under the output's own lock, on whichever thread hands it sound (the
//                 output's, the UI thread's as it resumes, the decoder's as it tells of more): the
//                 ring's reading side, which the output's lock stands for, and a wake; no other
//                 lock, no I/O.
//   under mutex_  current_, next_, ledger_, next_ledger_, base_, next_base_, next_started_,
//                 looping_, generation_, end_posted_, crossing_posted_, drain_told_,
//                 crossing_due_, end_due_, watch_due_, held_, started_, quit_, loop_, on_end_,
//                 on_next_; the ring's writing side (WritableSpan, Commit), and with the output's
//                 lock or its pause the drops (Clear, DropLast).
// Lock order: mutex_, then the output's lock. An SDL output holds its lock for the UI thread from
// its open to its first Resume; the UI thread takes mutex_ under that hold, which no other thread
// can meet: the decoder touches the output only once started, and the PlayFrom that starts it
// resumes the output before it returns.
// clang-format on
class Playback final : private FrameSource {
 public:
  // Opens the output for the file's format, paused, named after the file at `path`, with the
  // device `park` keeps where one fits (device/output/output_park.h); frames come from `input`
  // when one is given (a test's), else from the file. Throws DeviceError.
  Playback(std::unique_ptr<SoundFile> file, const std::string& path, UiLoop& loop,
           std::function<void()> on_end, std::unique_ptr<FrameInput> input = nullptr,
           OutputPark* park = nullptr);
  // The same, for a playback that starts before there is a UI loop; it tells of its end once
  // attached to one.
  Playback(std::unique_ptr<SoundFile> file, const std::string& path,
           std::unique_ptr<FrameInput> input = nullptr, OutputPark* park = nullptr);
  void Attach(UiLoop& loop, std::function<void()> on_end) EXCLUDES(mutex_);
  // `on_next` runs on the UI thread, once attached, as the sound crosses into the next file.
  void OnNextStarted(std::function<void()> on_next) EXCLUDES(mutex_);
  ~Playback() override;  // no thread, callback or posted task touches it afterwards
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Of the playback's file.
  std::int64_t LengthFrames() const EXCLUDES(mutex_);
  int Rate() const { return format_.rate; }
  const FileInfo& Info() const EXCLUDES(mutex_);
  // Where the sound stands: the file frame of the next frame to be heard.
  std::int64_t PositionFrames() const EXCLUDES(mutex_);
  // The output went away (device/output/audio_output.h); `tell` runs once, on any thread, when
  // it does.
  bool OutputLost() const { return output_->Lost(); }
  void OnOutputLost(std::function<void()> tell) { output_->SetLostCallback(std::move(tell)); }
  // Whether PlayFrom has started anything yet.
  bool Started() const EXCLUDES(mutex_);
  // Everything up to the end has been heard, and no next file follows.
  bool Finished() const EXCLUDES(mutex_);

  // Drops what is queued and sounds from `frame` on. A file that fails from there ends there.
  void PlayFrom(std::int64_t frame) EXCLUDES(mutex_);
  // Holds the output; what is queued stays for Resume.
  void Hold() EXCLUDES(mutex_);
  void Resume() EXCLUDES(mutex_);
  // Loops over the file's sampler loop, or the whole file, or stops looping. What was queued by
  // the other setting and has not been played yet is queued again, also where the output cannot
  // give it back: then the sound goes on from where it is heard.
  void SetLoop(bool loop) EXCLUDES(mutex_);
  // `next` sounds right after the last frame of this file when this one plays to its end, in
  // place of any given before, and what was queued of that one is dropped; none drops it alone.
  // False, and none queued, for a file of another format than the output's or once the end has
  // been told. A next file whose sound has begun to be heard stays.
  bool SetNext(std::unique_ptr<SoundFile> next, std::unique_ptr<FrameInput> input = nullptr)
      EXCLUDES(mutex_);
  // How loud the output plays.
  void SetVolume(const Volume& volume) { output_->SetVolume(volume.Level(), volume.muted); }
  // `changed` runs on the UI thread, once attached to a loop, each time the desktop's mixer sets
  // the output's volume.
  void WatchVolume(std::function<void(const Volume&)> changed) EXCLUDES(mutex_);

 private:
  struct Track;
  struct Planned;
  // When the decoder looks whether the output has played up to a frame: once, by when it should
  // have, and then soon and ever less soon while what the output counts comes late.
  struct Due {
    std::optional<std::chrono::steady_clock::time_point> at;
    int late = 0;
    // `frames` before it at `rate`; `with_output` once the output holds all before it.
    std::chrono::steady_clock::time_point Next(std::int64_t frames, int rate, bool with_output);
  };

  std::size_t Fill(std::uint8_t* out, std::size_t frames) override;
  void DecodeLoop() EXCLUDES(mutex_);
  // Outside the lock: `run`'s frames of `track` into `span`, at most `frames`; from the loop's
  // copy where it has one. Returns how many, fewer than the run holds only where the file gave no
  // more.
  static std::size_t ReadRun(Track& track, const QueueLedger::Run& run, std::size_t frame_bytes,
                             std::uint8_t* span, std::size_t frames);
  // The next read to make, where there is room in the ring and anything left to queue; the next
  // file's queue starts here once the file's has ended.
  std::optional<Planned> PlanRead() REQUIRES(mutex_);
  // After a read: its frames join the queue, unless what was queued changed meanwhile.
  void Commit(const Planned& read, std::size_t got) REQUIRES(mutex_);
  // Once there is nothing to read: posts the crossing and the end when they have been heard, and
  // tells when to look again; none, until woken.
  Wakeup::Deadline LookAhead() REQUIRES(mutex_);
  void ForgetDues() REQUIRES(mutex_);
  // Frames queued since the last start, across the file and the next one.
  std::int64_t QueuedFrames() const REQUIRES(mutex_);
  // Nothing more is to be queued, the next file's frames included.
  bool AllQueued() const REQUIRES(mutex_);
  // Keeps the first `kept` frames queued since the last start and queues on from there by the
  // loop setting, in the file or in the next one; the next file's queue goes where the cut is
  // before it.
  void KeepQueued(std::int64_t kept) REQUIRES(mutex_);
  // Drops what is queued after the first `kept` frames: from the ring, and from the output where
  // `follows` (an output gives frames back only for others to take their place). Returns what
  // the output still holds of them.
  std::int64_t DropAfter(std::int64_t kept, bool follows) REQUIRES(mutex_);
  void ForgetNextQueue() REQUIRES(mutex_);
  // Starts the sound anew from `frame` of the file, or with none from the frame that follows
  // what has been heard by the loop setting; held if it was.
  void Restart(std::optional<std::int64_t> frame) EXCLUDES(mutex_);
  // Posts `tell` to the UI loop, to run there unless the playback has gone.
  void PostToUi(std::function<void()> tell) REQUIRES(mutex_);
  bool CrossToNext() EXCLUDES(mutex_);
  // The ring's writing side is held with mutex_; its reading side with the output's lock, which
  // every Fill and every WithoutFill change runs under, or while the output is paused.
  void WritingSide() const REQUIRES(mutex_) ASSERT_CAPABILITY(ring_.writing) {}
  void ReadingSide() const ASSERT_CAPABILITY(ring_.reading) {}

  mutable Mutex mutex_;
  Wakeup wake_;
  const OutputFormat format_;
  const std::size_t frame_bytes_;
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted tasks hold a weak_ptr

  FrameRing ring_;
  std::shared_ptr<Track> current_ GUARDED_BY(mutex_);  // the decoder holds one while it reads
  std::shared_ptr<Track> next_ GUARDED_BY(mutex_);
  QueueLedger ledger_ GUARDED_BY(mutex_);                      // current_'s
  std::optional<QueueLedger> next_ledger_ GUARDED_BY(mutex_);  // next_'s
  // Where the file's frames and the next file's begin among those queued since the last start.
  std::int64_t base_ GUARDED_BY(mutex_) = 0;
  std::int64_t next_base_ GUARDED_BY(mutex_) = 0;
  bool next_started_ GUARDED_BY(mutex_) = false;  // next_base_ holds, and the next is queuing
  bool looping_ GUARDED_BY(mutex_) = false;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  bool end_posted_ GUARDED_BY(mutex_) = false;
  bool crossing_posted_ GUARDED_BY(mutex_) = false;
  bool drain_told_ GUARDED_BY(mutex_) = false;  // the output was told nothing more comes
  Due crossing_due_ GUARDED_BY(mutex_);
  Due end_due_ GUARDED_BY(mutex_);
  // When the output should have taken what the ring holds, were it not woken before.
  std::optional<std::chrono::steady_clock::time_point> watch_due_ GUARDED_BY(mutex_);
  bool held_ GUARDED_BY(mutex_) = false;
  bool started_ GUARDED_BY(mutex_) = false;
  bool quit_ GUARDED_BY(mutex_) = false;
  UiLoop* loop_ GUARDED_BY(mutex_) = nullptr;
  std::function<void()> on_end_ GUARDED_BY(mutex_);
  std::function<void()> on_next_ GUARDED_BY(mutex_);

  const std::unique_ptr<AudioOutput> output_;  // after the state its callback uses
  std::thread decoder_;
};

}  // namespace pelmaro
