#include "device/sndfile/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace pelmaro {
namespace {

// Eight seconds decoded ahead, more than the server's own queue of two, so that each of its
// requests is met at once, the decoder wakes only once the output has taken half, and a read
// that stalls for seconds is heard through; 8 MiB at most. Always many of the output's buffers
// (8192 frames at most).
std::size_t RingFrames(int rate, std::size_t frame_bytes) {
  const std::size_t wanted = 8 * static_cast<std::size_t>(rate);
  return std::max<std::size_t>(std::min(wanted, (std::size_t{8} << 20) / frame_bytes), 65536);
}

// A loop up to this size is read once and then copied turn after turn, however short it is.
constexpr std::size_t kTurnBytes = 1 << 20;

// After the last slash; a name without a folder whole (npos + 1 is 0).
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

QueueLedger LedgerFor(const FileInfo& info) {
  return info.loop ? QueueLedger(info.frames, info.loop->start, info.loop->end)
                   : QueueLedger(info.frames, 0, info.frames);
}

}  // namespace

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path, UiLoop& loop,
                   std::function<void()> on_end, std::unique_ptr<FrameInput> input,
                   OutputPark* park)
    : Playback(std::move(file), path, std::move(input), park) {
  Attach(loop, std::move(on_end));
}

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path,
                   std::unique_ptr<FrameInput> input, OutputPark* park)
    : file_(std::move(file)),
      own_input_(std::move(input)),
      input_(own_input_ ? *own_input_ : *file_),
      ring_(RingFrames(file_->Format().rate, file_->Format().FrameBytes()),
            file_->Format().FrameBytes()),
      frame_bytes_(file_->Format().FrameBytes()),
      ledger_(LedgerFor(file_->Info())),
      // Half the ring's sound: the longest the decoder sleeps once the whole file is queued.
      refill_period_(std::max<std::int64_t>(
          static_cast<std::int64_t>(ring_.CapacityFrames()) * 500 / file_->Format().rate, 1)),
      output_(OpenAudioOutput(file_->Format(), FileName(path), *this, park)) {
  decoder_ = std::thread([this] { DecodeLoop(); });
}

void Playback::Attach(UiLoop& loop, std::function<void()> on_end) {
  {
    const std::lock_guard lock(mutex_);
    loop_ = &loop;
    on_end_ = std::move(on_end);
  }
  wake_.notify_one();  // an end reached before is told now
}

Playback::~Playback() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  decoder_.join();  // the decoder hands sound to the output: it ends first
  output_.reset();
}

std::int64_t Playback::PositionFrames() const {
  const std::int64_t heard = output_->HeardFrames();
  const std::lock_guard lock(mutex_);
  return std::min(ledger_.FileFrameOf(heard), LengthFrames());
}

bool Playback::Finished() const {
  std::int64_t end = 0;
  {
    const std::lock_guard lock(mutex_);
    if (!started_ || !ledger_.Ended()) return false;
    end = ledger_.QueuedFrames();
  }
  return output_->HeardFrames() >= end;
}

void Playback::PlayFrom(std::int64_t frame) {
  output_->Pause();
  {
    const std::lock_guard lock(mutex_);
    ++generation_;  // a read under way is of the frames before
    end_posted_ = false;
    ring_.Clear();
    output_->Discard();
    ledger_.Start(frame);
    started_ = true;
  }
  output_->Resume();
  wake_.notify_one();
}

void Playback::Hold() { output_->Pause(); }

void Playback::Resume() { output_->Resume(); }

void Playback::SetLoop(bool loop) {
  std::int64_t queued = 0;
  std::int64_t unwanted = 0;
  bool take_back = false;
  {
    const std::lock_guard lock(mutex_);
    if (looping_ == loop) return;
    looping_ = loop;
    ++generation_;  // a read under way was planned by the other setting
    end_posted_ = false;
    queued = ledger_.QueuedFrames();
    const std::int64_t cut = ledger_.CutFor(loop);
    unwanted = queued - cut;
    // Where nothing would follow the cut (the file ends at the loop's end), what the output holds
    // plays out: an output gives frames back only for others to take their place.
    QueueLedger after = ledger_;
    after.Cut(cut, loop);
    take_back = after.Next().frames > 0;
    // The decoder queues nothing meanwhile; the output's lock is taken apart from this one,
    // which SDL's output holds from its opening to its first Resume.
    cutting_ = unwanted > 0;
    if (!cutting_) ledger_.Cut(queued, loop);
  }
  if (unwanted > 0) {
    // What is still in the ring goes first, and then what the output can give back.
    std::int64_t dropped = 0;
    output_->WithoutFill([&] {
      dropped = static_cast<std::int64_t>(ring_.DropLast(static_cast<std::size_t>(unwanted)));
      if (dropped < unwanted && take_back) dropped += output_->TakeBack(unwanted - dropped);
    });
    const std::lock_guard lock(mutex_);
    ledger_.Cut(queued - dropped, loop);
    cutting_ = false;
  }
  wake_.notify_one();
}

// The decoder sleeps until the ring is half empty, and then wakes for one long read, more seldom
// than the server asks for sound; or until the ring ran empty, which near the end of the
// file is when it hands the output its last frames.
std::size_t Playback::Fill(std::uint8_t* out, std::size_t frames) {
  const std::size_t half = ring_.CapacityFrames() / 2;
  const std::size_t before = ring_.ReadableFrames();
  const std::size_t got = ring_.Read(out, frames);
  const std::size_t left = before - got;
  if ((before > half && left <= half) || (before > 0 && left == 0)) wake_.notify_one();
  return got;
}

std::size_t Playback::ReadRun(const QueueLedger::Run& run, std::uint8_t* span, std::size_t frames) {
  const auto loop_frames = static_cast<std::size_t>(ledger_.LoopFrames());
  const bool in_loop = run.loops && run.frame >= ledger_.LoopStart();
  if (in_loop && !turn_read_ && loop_frames * frame_bytes_ <= kTurnBytes) {
    turn_read_ = true;
    turn_.resize(loop_frames * frame_bytes_);
    if (input_.ReadAt(ledger_.LoopStart(), turn_.data(), loop_frames) != loop_frames) turn_.clear();
  }
  if (!in_loop || turn_.empty()) {
    return input_.ReadAt(run.frame, span, std::min(frames, static_cast<std::size_t>(run.frames)));
  }
  // Whole turns, as many as the span holds, the first from where the run begins.
  auto offset = static_cast<std::size_t>(run.frame - ledger_.LoopStart());
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(frames - done, loop_frames - offset);
    std::memcpy(span + done * frame_bytes_, turn_.data() + offset * frame_bytes_,
                count * frame_bytes_);
    done += count;
    offset = 0;
  }
  return frames;
}

std::chrono::milliseconds Playback::LookAtEnd() {
  if (end_posted_) return refill_period_;
  const std::size_t queued = ring_.ReadableFrames();
  if (queued > 0) {
    // The last frames are in the ring: look again by when they can have left it.
    return std::clamp<std::chrono::milliseconds>(
        std::chrono::milliseconds(static_cast<std::int64_t>(queued) * 1000 / Rate() + 5),
        std::chrono::milliseconds(5), refill_period_);
  }
  output_->Drain();
  const std::int64_t held = ledger_.QueuedFrames() - output_->HeardFrames();
  if (held > 0) {
    // Everything is with the output: look again about when it should have played out, and at
    // least every 100 ms, as what the output knows of what was heard may be late.
    return std::clamp<std::chrono::milliseconds>(
        std::chrono::milliseconds(held * 1000 / Rate() + 5), std::chrono::milliseconds(5),
        std::min(refill_period_, std::chrono::milliseconds(100)));
  }
  if (loop_ == nullptr) return refill_period_;  // told once attached
  end_posted_ = true;
  loop_->Post([this, alive = std::weak_ptr<int>(alive_), generation = generation_] {
    if (alive.expired()) return;
    {
      const std::lock_guard lock(mutex_);
      if (generation != generation_) return;
    }
    on_end_();
  });
  return refill_period_;
}

void Playback::DecodeLoop() {
  std::unique_lock lock(mutex_);
  // Once the ring is half empty, the decoder fills it up to where it was full then, though the
  // output takes some meanwhile.
  std::int64_t fill_to = 0;
  while (!quit_) {
    std::size_t space = 0;
    std::uint8_t* span = ring_.WritableSpan(space);
    const std::size_t readable = ring_.ReadableFrames();
    if (readable <= ring_.CapacityFrames() / 2) {
      fill_to =
          ledger_.QueuedFrames() + static_cast<std::int64_t>(ring_.CapacityFrames() - readable);
    }
    const bool filling = space > 0 && ledger_.QueuedFrames() < fill_to;
    if (!started_ || cutting_) {
      wake_.wait(lock);
      continue;
    }
    // The output wakes the decoder as the ring falls to half; in case that wake came while the
    // decoder was busy, it looks again by when the ring would be down to a quarter, which it
    // never is while the wakes come.
    const std::size_t quarter = ring_.CapacityFrames() / 4;
    std::chrono::milliseconds wait(
        static_cast<std::int64_t>(std::max(readable, 2 * quarter) - quarter) * 1000 / Rate());
    if (ledger_.Ended()) {
      wait = LookAtEnd();
    } else if (filling) {
      const QueueLedger::Run run = ledger_.Next();
      const std::uint64_t generation = generation_;
      // What the output takes first comes at once; the rest follows in one long read.
      if (ledger_.QueuedFrames() == 0) space = std::min(space, 2 * output_->BufferFrames());
      lock.unlock();
      const std::size_t got = ReadRun(run, span, space);
      lock.lock();
      if (generation != generation_) continue;
      ring_.Commit(got);
      ledger_.Queued(static_cast<std::int64_t>(got));
      // Fewer than asked for: the file was cut short since it was opened, or it fails.
      if (got < std::min(space, static_cast<std::size_t>(run.frames))) ledger_.EndHere();
      output_->MoreReady();
      continue;
    }
    wake_.wait_for(lock, wait);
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
