#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "device/output/audio_output.h"
#include "device/sndfile/frame_ring.h"
#include "device/sndfile/sound_file.h"
#include "device/ui_loop.h"
#include "device/volume.h"

namespace pelmaro {

// One open file on its way to the output: a decoder thread fills the frame ring, the output's
// callback empties it. A file that holds its frames as the output takes them is not copied
// through the ring: the decoder queues counts of its frames and has the system read them ahead,
// and the callback reads them straight out of the file. Members are called on the UI thread;
// `on_end` runs there too, posted through the loop, once everything up to the end of the file has
// been heard.
class Playback final : private FrameSource {
 public:
  // Opens the output for the file's format, paused, named after the file at `path`. Throws
  // DeviceError.
  Playback(std::unique_ptr<SoundFile> file, const std::string& path, UiLoop& loop,
           std::function<void()> on_end);
  // The same, for a playback that starts before there is a UI loop; it tells of its end once
  // attached to one.
  Playback(std::unique_ptr<SoundFile> file, const std::string& path);
  void Attach(UiLoop& loop, std::function<void()> on_end);
  ~Playback() override;  // no thread, callback or posted task touches it afterwards
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  std::int64_t LengthFrames() const { return file_->Frames(); }
  int Rate() const { return file_->Format().rate; }
  const FileInfo& Info() const { return file_->Info(); }
  // Where the sound stands: the start of the last PlayFrom and what the output has played since.
  std::int64_t PositionFrames() const;
  // The output went away (device/output/audio_output.h); `tell` runs once, on any thread, when
  // it does.
  bool OutputLost() const { return output_->Lost(); }
  void OnOutputLost(std::function<void()> tell) { output_->SetLostCallback(std::move(tell)); }
  // Whether PlayFrom has queued anything yet.
  bool Started() const { return started_.load(std::memory_order_relaxed); }
  // Everything up to the end has been heard.
  bool Finished() const;

  // Drops what is queued and sounds from `frame` on. Throws DeviceError when the file fails.
  void PlayFrom(std::int64_t frame);
  // Holds the output; what is queued stays for Resume.
  void Hold();
  void Resume();
  // Loops over the file's sampler loop, or the whole file, or stops looping. What was queued
  // by the other setting and is not with the output yet is queued again.
  void SetLoop(bool loop);
  // How loud the output plays.
  void SetVolume(const Volume& volume) { output_->SetVolume(volume.Level(), volume.muted); }
  // `changed` runs on the UI thread, once attached to a loop, each time the desktop's mixer sets
  // the output's volume.
  void WatchVolume(std::function<void(const Volume&)> changed);

 private:
  std::size_t Fill(std::uint8_t* out, std::size_t frames) override;
  // Fill's reads straight out of a Raw file: the frames queued, where they lie in the file.
  std::size_t ReadQueued(std::uint8_t* out, std::size_t frames);
  void DecodeLoop();
  // Decodes into the ring's free space, up to `at_most` frames; the caller holds `decoder_mutex_`.
  void DecodeLocked(std::size_t at_most = SIZE_MAX);
  // DecodeLocked's read of up to `frames` frames into `span`, or for a Raw file the frames it
  // queues; and its seek.
  std::size_t QueueFrames(std::uint8_t* span, std::size_t frames);
  bool SeekInput(std::int64_t frame);
  // DecodeLocked at the loop's end: the next read begins at its start. False if the file fails.
  bool JumpToLoopStart();
  // After a SetLoop dropped what was queued from the `from`-th frame on: the decoder goes on
  // from the frame after the last one kept.
  void Requeue(std::int64_t from);
  // The file's frame that the frame queued `queued`-th since the last PlayFrom is, and how many
  // queued after it follow on in the file before a jump back to the loop's start.
  std::pair<std::int64_t, std::int64_t> FileFrameOf(std::int64_t queued) const;
  // The jumps back to the loop's start queued up to and with that frame.
  std::int64_t WrapsUpTo(std::int64_t queued) const;

  // Guarded by decoder_mutex_, except the Raw file's ReadRaw, which any thread may call.
  std::unique_ptr<SoundFile> file_;
  const bool raw_;                // the file is Raw: the ring holds counts only
  UiLoop* loop_ = nullptr;        // guarded by decoder_mutex_
  std::function<void()> on_end_;  // set with loop_
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted tasks hold a weak_ptr to it

  FrameRing ring_;
  std::int64_t start_frame_ = 0;  // UI thread; where the output began counting
  // The loop played while looping: the sampler loop, or the whole file.
  std::int64_t loop_start_ = 0;
  std::int64_t loop_end_ = 0;
  bool looping_ = false;         // guarded by decoder_mutex_
  std::int64_t read_frame_ = 0;  // guarded by decoder_mutex_; the next frame the decoder reads
  // The jumps back to the loop's start, as frames queued since the start of the last PlayFrom:
  // the first after first_wrap_ frames, then one every loop length; for PositionFrames.
  std::atomic<std::int64_t> first_wrap_{0};
  std::atomic<std::int64_t> wraps_{0};
  std::int64_t queued_ = 0;  // guarded by decoder_mutex_; frames queued since the last PlayFrom
  std::uint64_t generation_ = 0;  // written by the UI thread under decoder_mutex_

  std::atomic<bool> started_{false};    // written by the UI thread
  std::atomic<bool> input_done_{true};  // the decoder has queued all it will
  // A Raw file gave fewer frames than were queued: what came before is all there is.
  std::atomic<bool> raw_short_{false};

  std::mutex decoder_mutex_;
  std::condition_variable decoder_wake_;
  bool quit_ = false;        // guarded by decoder_mutex_
  bool end_posted_ = false;  // guarded by decoder_mutex_
  bool queue_held_ = false;  // guarded by decoder_mutex_; SetLoop is cutting the queue
  std::chrono::milliseconds refill_period_;

  std::unique_ptr<AudioOutput> output_;  // after the state its callback uses
  std::thread decoder_;
};

}  // namespace pelmaro
