#include "device/sndfile/playback.h"

#include <algorithm>
#include <cmath>

#include "device/mm_control.h"

namespace pelmaro {
namespace {

// Eight seconds decoded ahead, more than the server's own queue of two, so that each of its
// requests is met at once and the decoder wakes only once the output has taken half; 8 MiB at
// most. A file read in place queues sixteen seconds, which cost no memory, of 32 MiB of the file
// at most. Always many of the output's buffers (8192 frames at most).
std::size_t RingFrames(int rate, std::size_t frame_bytes, bool raw) {
  const std::size_t max_bytes = raw ? 32 << 20 : 8 << 20;
  const std::size_t wanted = (raw ? 16 : 8) * static_cast<std::size_t>(rate);
  return std::max<std::size_t>(std::min(wanted, max_bytes / frame_bytes), 65536);
}

// After the last slash; a name without a folder whole (npos + 1 is 0).
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path, UiLoop& loop,
                   std::function<void()> on_end)
    : Playback(std::move(file), path) {
  Attach(loop, std::move(on_end));
}

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path)
    : file_(std::move(file)),
      raw_(file_->Raw()),
      ring_(RingFrames(file_->Format().rate, file_->Format().FrameBytes(), raw_),
            raw_ ? 0 : file_->Format().FrameBytes()),
      // The output wakes the decoder when the ring is half empty; this is in case that wake
      // came while the decoder was busy, with half a ring of sound still to play.
      refill_period_(std::max<std::int64_t>(
          static_cast<std::int64_t>(ring_.CapacityFrames()) * 500 / file_->Format().rate, 1)),
      output_(OpenAudioOutput(file_->Format(), FileName(path), *this)) {
  const FileInfo& info = file_->Info();
  loop_start_ = info.loop ? info.loop->start : 0;
  loop_end_ = info.loop ? info.loop->end : info.frames;
  decoder_ = std::thread([this] { DecodeLoop(); });
}

void Playback::Attach(UiLoop& loop, std::function<void()> on_end) {
  {
    const std::lock_guard lock(decoder_mutex_);
    loop_ = &loop;
    on_end_ = std::move(on_end);
  }
  decoder_wake_.notify_one();  // an end reached before is told now
}

Playback::~Playback() {
  {
    const std::lock_guard lock(decoder_mutex_);
    quit_ = true;
  }
  decoder_wake_.notify_one();
  decoder_.join();  // the decoder hands sound to the output: it ends first
  output_.reset();
}

std::int64_t Playback::PositionFrames() const {
  return std::min(FileFrameOf(output_->HeardFrames()).first, LengthFrames());
}

std::int64_t Playback::WrapsUpTo(std::int64_t queued) const {
  const std::int64_t wraps = wraps_.load(std::memory_order_acquire);
  const std::int64_t first = first_wrap_.load(std::memory_order_relaxed);
  if (wraps == 0 || queued < first) return 0;
  return std::min(wraps, (queued - first) / (loop_end_ - loop_start_) + 1);
}

std::pair<std::int64_t, std::int64_t> Playback::FileFrameOf(std::int64_t queued) const {
  // Every jump back to the loop's start up to this frame takes one loop length off.
  const std::int64_t length = loop_end_ - loop_start_;
  const std::int64_t before = WrapsUpTo(queued);
  std::int64_t following = INT64_MAX;
  if (before < wraps_.load(std::memory_order_acquire)) {
    following = first_wrap_.load(std::memory_order_relaxed) + before * length - queued;
  }
  return {start_frame_ + queued - before * length, following};
}

bool Playback::Finished() const {
  // In this order: frames leave the ring before the output counts them as handed, and are
  // handed before they are heard.
  if (!started_.load(std::memory_order_relaxed) || !input_done_.load(std::memory_order_acquire) ||
      ring_.ReadableFrames() != 0) {
    return false;
  }
  const std::int64_t heard = output_->HeardFrames();
  return heard >= output_->HandedFrames();
}

void Playback::PlayFrom(std::int64_t frame) {
  output_->Pause();
  {
    const std::lock_guard lock(decoder_mutex_);
    ++generation_;
    end_posted_ = false;
    // Drops stale frames queued before the seek, here and in the output.
    ring_.Clear();
    raw_short_.store(false, std::memory_order_relaxed);
    output_->Discard();
    started_.store(true, std::memory_order_relaxed);
    start_frame_ = std::clamp<std::int64_t>(frame, 0, LengthFrames());
    read_frame_ = start_frame_;
    queued_ = 0;
    wraps_.store(0, std::memory_order_release);
    const bool at_end = start_frame_ == LengthFrames();
    if (!at_end && !SeekInput(start_frame_)) {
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

void Playback::Hold() { output_->Pause(); }

void Playback::Resume() { output_->Resume(); }

void Playback::SetLoop(bool loop) {
  std::int64_t from = -1;
  {
    const std::lock_guard lock(decoder_mutex_);
    if (looping_ == loop) return;
    looping_ = loop;
    // Switched on: what was queued after the loop's end, if the decoder went past it. Switched
    // off: what was queued from the first jump back to the loop's start.
    if (loop && loop_end_ > loop_start_ && read_frame_ >= loop_end_) {
      from = queued_ - (read_frame_ - loop_end_);
    } else if (!loop && wraps_.load(std::memory_order_relaxed) > 0) {
      from = first_wrap_.load(std::memory_order_relaxed);
    }
    if (!started_.load(std::memory_order_relaxed)) from = -1;
    if (from >= 0) {
      queue_held_ = true;
      input_done_.store(false, std::memory_order_release);  // not Finished meanwhile
    }
  }
  if (from >= 0) {
    // What the output has taken stays; the rest is queued again, at once. The output's lock is
    // taken apart from the decoder's, which the output's own calls take first.
    std::uint64_t cut = 0;
    output_->WithoutFill([&] { cut = ring_.DropFrom(static_cast<std::uint64_t>(from)); });
    const std::lock_guard lock(decoder_mutex_);
    queue_held_ = false;
    Requeue(static_cast<std::int64_t>(cut));
    DecodeLocked(2 * output_->BufferFrames());
  }
  decoder_wake_.notify_one();
}

void Playback::Requeue(std::int64_t from) {
  read_frame_ = from == 0 ? start_frame_ : FileFrameOf(from - 1).first + 1;
  wraps_.store(from == 0 ? 0 : WrapsUpTo(from - 1), std::memory_order_release);
  queued_ = from;
  input_done_.store(false, std::memory_order_release);
  if (!SeekInput(read_frame_)) {
    input_done_.store(true, std::memory_order_release);
  } else if (looping_ && loop_end_ > loop_start_ && read_frame_ == loop_end_) {
    JumpToLoopStart();
  }
}

// The decoder sleeps until the ring is half empty, and then wakes for one long read, more seldom
// than the server asks for sound; or until the ring ran empty, which near the end of the
// file is when it hands the output its last frames.
std::size_t Playback::Fill(std::uint8_t* out, std::size_t frames) {
  const std::size_t half = ring_.CapacityFrames() / 2;
  const std::size_t before = ring_.ReadableFrames();
  const std::size_t got = raw_ ? ReadQueued(out, frames) : ring_.Read(out, frames);
  const std::size_t left = ring_.ReadableFrames();
  if ((before > half && left <= half) || (before > 0 && left == 0)) decoder_wake_.notify_one();
  return got;
}

// Reads the queued frames from the file, split where the loop jumped back. The pages were asked
// for when the frames were queued, seconds ago, so the reads find them in memory.
std::size_t Playback::ReadQueued(std::uint8_t* out, std::size_t frames) {
  std::uint64_t first = 0;
  if (raw_short_.load(std::memory_order_relaxed)) {
    ring_.Take(SIZE_MAX, first);  // the decoder may have queued more before it saw
    return 0;
  }
  const std::size_t count = ring_.Take(frames, first);
  const std::size_t frame_bytes = file_->Format().FrameBytes();
  std::size_t done = 0;
  while (done < count) {
    const auto [frame, following] = FileFrameOf(static_cast<std::int64_t>(first + done));
    const auto run =
        static_cast<std::size_t>(std::min(following, static_cast<std::int64_t>(count - done)));
    const std::size_t got = file_->ReadRaw(out + done * frame_bytes, frame, run);
    done += got;
    if (got < run) {
      // The file was cut short since it was opened, or it fails.
      raw_short_.store(true, std::memory_order_relaxed);
      ring_.Take(SIZE_MAX, first);
      break;
    }
  }
  return done;
}

void Playback::DecodeLocked(std::size_t at_most) {
  if (queue_held_ || input_done_.load(std::memory_order_relaxed)) return;
  while (at_most > 0) {
    std::size_t space = 0;
    std::uint8_t* span = nullptr;
    if (raw_) {
      space = ring_.FreeFrames();
    } else {
      span = ring_.WritableSpan(space);
    }
    space = std::min(space, at_most);
    // While looping, reads stop at the loop's end, and the next one begins at its start.
    const bool in_loop = looping_ && loop_end_ > loop_start_ && read_frame_ < loop_end_;
    if (in_loop) {
      space = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(space), loop_end_ - read_frame_));
    }
    if (space == 0) return;
    at_most -= space;
    const std::size_t got = QueueFrames(span, space);
    ring_.Commit(got);
    read_frame_ += static_cast<std::int64_t>(got);
    queued_ += static_cast<std::int64_t>(got);
    if (in_loop && got == space && read_frame_ == loop_end_) {
      if (!JumpToLoopStart()) return;
      continue;
    }
    if (got < space) {
      // The end of the data, or a read error: what came is all there is.
      input_done_.store(true, std::memory_order_release);
      return;
    }
  }
}

std::size_t Playback::QueueFrames(std::uint8_t* span, std::size_t frames) {
  if (!raw_) return file_->Read(span, frames);
  if (raw_short_.load(std::memory_order_relaxed)) return 0;
  const auto queued = static_cast<std::size_t>(
      std::min(static_cast<std::int64_t>(frames), LengthFrames() - read_frame_));
  file_->Prefetch(read_frame_, queued);
  return queued;
}

bool Playback::SeekInput(std::int64_t frame) { return raw_ || file_->Seek(frame); }

bool Playback::JumpToLoopStart() {
  if (!SeekInput(loop_start_)) {
    input_done_.store(true, std::memory_order_release);
    return false;
  }
  read_frame_ = loop_start_;
  const std::int64_t wraps = wraps_.load(std::memory_order_relaxed);
  if (wraps == 0) first_wrap_.store(queued_, std::memory_order_relaxed);
  wraps_.store(wraps + 1, std::memory_order_release);
  return true;
}

void Playback::DecodeLoop() {
  std::unique_lock lock(decoder_mutex_);
  while (!quit_) {
    DecodeLocked();
    output_->MoreReady();
    std::chrono::milliseconds wait = refill_period_;
    const std::size_t queued = ring_.ReadableFrames();
    if (!end_posted_ && input_done_.load(std::memory_order_relaxed) && queued > 0) {
      // The last frames are in the ring: look again by when they can have left it.
      wait = std::clamp<std::chrono::milliseconds>(
          std::chrono::milliseconds(static_cast<std::int64_t>(queued) * 1000 / Rate() + 5),
          std::chrono::milliseconds(5), refill_period_);
    } else if (!end_posted_ && input_done_.load(std::memory_order_relaxed)) {
      if (Finished()) {
        if (loop_ == nullptr) {
          decoder_wake_.wait(lock);  // for Attach, or the end
          continue;
        }
        end_posted_ = true;
        loop_->Post([this, alive = std::weak_ptr<int>(alive_), generation = generation_] {
          if (alive.expired() || generation != generation_) return;
          if (!Finished()) {
            // The decoder looked between the output's taking the last frames from the ring and
            // its counting them as handed: it looks again, and tells of the end once it is.
            {
              const std::lock_guard lock(decoder_mutex_);
              end_posted_ = false;
            }
            decoder_wake_.notify_one();
            return;
          }
          on_end_();
        });
      } else {
        output_->Drain();
        // Everything is with the output: look again about when it should have played out, and
        // at least every 100 ms, as what the output knows of what was heard may be late.
        const std::int64_t held = output_->HandedFrames() - output_->HeardFrames();
        wait = std::clamp<std::chrono::milliseconds>(
            std::chrono::milliseconds(held * 1000 / Rate() + 5), std::chrono::milliseconds(5),
            std::min(refill_period_, std::chrono::milliseconds(100)));
      }
    }
    decoder_wake_.wait_for(lock, wait);
  }
}

void Playback::WatchVolume(std::function<void(const Volume&)> changed) {
  UiLoop* loop = loop_;
  if (loop == nullptr) return;
  output_->WatchVolume([loop, alive = std::weak_ptr<int>(alive_), changed = std::move(changed)](
                           double level, bool muted) {
    const Volume volume{static_cast<int>(std::lround(level * Volume::kFull)), muted};
    loop->Post([alive, changed, volume] {
      if (!alive.expired()) changed(volume);
    });
  });
}

}  // namespace pelmaro
