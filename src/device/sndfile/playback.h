#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/output/audio_output.h"
#include "device/sndfile/frame_ring.h"
#include "device/sndfile/queue_ledger.h"
#include "device/sndfile/sound_file.h"
#include "device/ui_loop.h"
#include "device/volume.h"

namespace pelmaro {

// One open file on its way to the output: a decoder thread reads the file into the frame ring,
// the output's callback copies it out. Members are called on the UI thread; `on_end` runs there
// too, posted through the loop, once everything up to the end of the file has been heard.
//
// States, as the ledger and the output's counts tell them:
//   idle      nothing started (Started() false); nothing is queued.
//   queuing   started, the ledger not ended: the decoder reads what the ledger says comes next.
//   draining  the ledger ended: the last frames are in the ring or with the output.
//   ended     the output has heard all the ledger queued; the end is posted once.
// PlayFrom (UI thread) moves any state to queuing (or to draining at the file's end); SetLoop
// (UI thread) may move draining back to queuing when it cuts what was queued; the decoder moves
// queuing to draining (it queued the last frame, or the file gave no more) and draining to ended.
// Hold and Resume only hold and release the output, in any state.
//
// Threads and fields:
//   UI thread     writes started_ under mutex_ and reads it without; calls the output's Pause,
//   Resume, Discard and WithoutFill. decoder       input_ and turn_, alone; it reads with no lock
//   held. callback      Fill: the ring's reading side only, and a notify; no lock, no I/O. under
//   mutex_  ledger_, looping_, generation_, end_posted_, quit_, loop_, on_end_, and the
//                 ring's writing side (WritableSpan, Commit) and its drops (Clear, DropLast).
// The decoder takes mutex_ to plan a read and again to commit it, never during one; a read is
// dropped when generation_ moved on meanwhile (a PlayFrom or a SetLoop). Lock order: mutex_, then
// the output's lock.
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
  void Attach(UiLoop& loop, std::function<void()> on_end);
  ~Playback() override;  // no thread, callback or posted task touches it afterwards
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  std::int64_t LengthFrames() const { return file_->Frames(); }
  int Rate() const { return file_->Format().rate; }
  const FileInfo& Info() const { return file_->Info(); }
  // Where the sound stands: the file frame of the next frame to be heard.
  std::int64_t PositionFrames() const;
  // The output went away (device/output/audio_output.h); `tell` runs once, on any thread, when
  // it does.
  bool OutputLost() const { return output_->Lost(); }
  void OnOutputLost(std::function<void()> tell) { output_->SetLostCallback(std::move(tell)); }
  // Whether PlayFrom has started anything yet.
  bool Started() const { return started_; }
  // Everything up to the end has been heard.
  bool Finished() const;

  // Drops what is queued and sounds from `frame` on. A file that fails from there ends there.
  void PlayFrom(std::int64_t frame);
  // Holds the output; what is queued stays for Resume.
  void Hold();
  void Resume();
  // Loops over the file's sampler loop, or the whole file, or stops looping. What was queued
  // by the other setting and has not been played yet is queued again.
  void SetLoop(bool loop);
  // How loud the output plays.
  void SetVolume(const Volume& volume) { output_->SetVolume(volume.Level(), volume.muted); }
  // `changed` runs on the UI thread, once attached to a loop, each time the desktop's mixer sets
  // the output's volume.
  void WatchVolume(std::function<void(const Volume&)> changed);

 private:
  std::size_t Fill(std::uint8_t* out, std::size_t frames) override;
  void DecodeLoop();
  // Outside the lock: `run`'s frames into `span`, at most `frames`; from the loop's copy where
  // it has one. Returns how many, fewer than the run holds only where the file gave no more.
  std::size_t ReadRun(const QueueLedger::Run& run, std::uint8_t* span, std::size_t frames);
  // Under the lock, once nothing more is to be queued: posts the end once all has been heard;
  // returns how long to wait before looking again.
  std::chrono::milliseconds LookAtEnd();

  std::unique_ptr<SoundFile> file_;  // Info and Format are fixed: any thread
  std::unique_ptr<FrameInput> own_input_;
  FrameInput& input_;
  UiLoop* loop_ = nullptr;
  std::function<void()> on_end_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted tasks hold a weak_ptr to it

  FrameRing ring_;
  const std::size_t frame_bytes_;
  // A short loop's frames, read once and copied turn after turn.
  std::vector<std::uint8_t> turn_;
  bool turn_read_ = false;  // turn_ was tried

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  QueueLedger ledger_;
  bool looping_ = false;
  std::uint64_t generation_ = 0;
  bool end_posted_ = false;
  bool cutting_ = false;  // SetLoop is cutting the queue: the decoder waits
  bool quit_ = false;
  bool started_ = false;
  std::chrono::milliseconds refill_period_;

  std::unique_ptr<AudioOutput> output_;  // after the state its callback uses
  std::thread decoder_;
};

}  // namespace pelmaro
