#include "device/sndfile/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace pelmaro {
namespace {

using Clock = std::chrono::steady_clock;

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

// How long after the output should have played up to a frame the decoder looks whether it has:
// what the output knows of what was heard may come a little late.
constexpr std::chrono::milliseconds kLookLate(5);
// How often the decoder looks while the output holds everything before what it waits for.
constexpr std::chrono::milliseconds kWithOutputLooks(500);

// After the last slash; a name without a folder whole (npos + 1 is 0).
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

QueueLedger LedgerFor(const FileInfo& info) {
  return info.loop ? QueueLedger(info.frames, info.loop->start, info.loop->end)
                   : QueueLedger(info.frames, 0, info.frames);
}

bool SameFormat(const OutputFormat& a, const OutputFormat& b) {
  return a.rate == b.rate && a.channels == b.channels && a.sample_type == b.sample_type;
}

}  // namespace

// One file in the output's queue: what the decoder reads it through.
struct Playback::Track {
  Track(std::unique_ptr<SoundFile> sound, std::unique_ptr<FrameInput> stand_in)
      : file(std::move(sound)),
        own_input(std::move(stand_in)),
        input(own_input ? *own_input : *file),
        loop_start(LedgerFor(file->Info()).LoopStart()),
        loop_frames(LedgerFor(file->Info()).LoopFrames()) {}

  const std::unique_ptr<SoundFile> file;  // its Info and Format are fixed: any thread
  const std::unique_ptr<FrameInput> own_input;
  FrameInput& input;
  const std::int64_t loop_start;
  const std::int64_t loop_frames;
  // A short loop's frames, read once and copied turn after turn; the decoder's alone.
  std::vector<std::uint8_t> turn;
  bool turn_read = false;  // turn was tried
};

// A read the decoder planned under the lock and makes outside it.
struct Playback::Planned {
  std::shared_ptr<Track> track;  // kept while it reads, whatever the UI thread does meanwhile
  QueueLedger::Run run;
  std::uint8_t* span;
  std::size_t frames;
  std::uint64_t generation;
};

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path, UiLoop& loop,
                   std::function<void()> on_end, std::unique_ptr<FrameInput> input,
                   OutputPark* park)
    : Playback(std::move(file), path, std::move(input), park) {
  Attach(loop, std::move(on_end));
}

Playback::Playback(std::unique_ptr<SoundFile> file, const std::string& path,
                   std::unique_ptr<FrameInput> input, OutputPark* park)
    : format_(file->Format()),
      frame_bytes_(format_.FrameBytes()),
      ring_(RingFrames(format_.rate, frame_bytes_), frame_bytes_),
      current_(std::make_shared<Track>(std::move(file), std::move(input))),
      ledger_(LedgerFor(current_->file->Info())),
      output_(OpenAudioOutput(format_, FileName(path), *this, park)) {
  decoder_ = std::thread([this] { DecodeLoop(); });
}

void Playback::Attach(UiLoop& loop, std::function<void()> on_end) {
  {
    const MutexLock lock(mutex_);
    loop_ = &loop;
    on_end_ = std::move(on_end);
  }
  wake_.Wake();  // an end reached before is told now
}

void Playback::OnNextStarted(std::function<void()> on_next) {
  const MutexLock lock(mutex_);
  on_next_ = std::move(on_next);
}

Playback::~Playback() {
  {
    const MutexLock lock(mutex_);
    quit_ = true;
  }
  wake_.Wake();
  decoder_.join();  // the decoder hands sound to the output, which ends with the members after
}

std::int64_t Playback::LengthFrames() const {
  const MutexLock lock(mutex_);
  return current_->file->Frames();
}

const FileInfo& Playback::Info() const {
  const MutexLock lock(mutex_);
  return current_->file->Info();  // the UI thread alone moves on to the next file
}

bool Playback::Started() const {
  const MutexLock lock(mutex_);
  return started_;
}

std::int64_t Playback::PositionFrames() const {
  const std::int64_t heard = output_->HeardFrames();
  const MutexLock lock(mutex_);
  return std::min(ledger_.FileFrameOf(heard - base_), current_->file->Frames());
}

bool Playback::Finished() const {
  std::int64_t end = 0;
  {
    const MutexLock lock(mutex_);
    if (!started_ || !AllQueued()) return false;
    end = QueuedFrames();
  }
  return output_->HeardFrames() >= end;
}

std::int64_t Playback::QueuedFrames() const {
  return next_started_ ? next_base_ + next_ledger_->QueuedFrames() : base_ + ledger_.QueuedFrames();
}

bool Playback::AllQueued() const {
  if (!ledger_.Ended()) return false;
  return next_ == nullptr || (next_started_ && next_ledger_->Ended());
}

void Playback::ForgetNextQueue() {
  next_started_ = false;
  crossing_posted_ = false;
  if (next_ledger_) next_ledger_->Start(0);
}

void Playback::PlayFrom(std::int64_t frame) {
  {
    const MutexLock lock(mutex_);
    held_ = false;
  }
  Restart(frame);
}

void Playback::Restart(std::optional<std::int64_t> frame) {
  output_->Pause();
  // It stands while paused; not asked for a start of the caller's.
  const std::int64_t heard = frame ? 0 : output_->HeardFrames();
  bool held = false;
  {
    const MutexLock lock(mutex_);
    held = held_;
    if (!frame && next_started_ && heard > next_base_) {
      // The next file sounds already: it stays, and so does what is queued of it.
      if (!held) output_->Resume();
      return;
    }
    WritingSide();
    ReadingSide();  // the output is paused
    ++generation_;  // a read under way is of the frames before
    end_posted_ = false;
    drain_told_ = false;
    ForgetDues();
    ring_.Clear();
    output_->Discard();
    if (frame) {
      ledger_.Start(*frame);
    } else {
      ledger_.Rebase(heard - base_);
    }
    base_ = 0;
    ForgetNextQueue();
    started_ = true;
  }
  if (!held) output_->Resume();
  wake_.Wake();
}

void Playback::Hold() {
  output_->Pause();
  const MutexLock lock(mutex_);
  held_ = true;
}

void Playback::Resume() {
  {
    const MutexLock lock(mutex_);
    held_ = false;
    ForgetDues();  // what was due is due later by the hold
  }
  output_->Resume();
  wake_.Wake();
}

std::int64_t Playback::DropAfter(std::int64_t kept, bool follows) {
  const std::int64_t queued = QueuedFrames();
  const std::int64_t unwanted = std::max<std::int64_t>(queued - kept, 0);
  std::int64_t dropped = 0;
  if (unwanted > 0) {
    output_->WithoutFill([&]() REQUIRES(mutex_) {
      WritingSide();
      ReadingSide();
      dropped = static_cast<std::int64_t>(ring_.DropLast(static_cast<std::size_t>(unwanted)));
      if (dropped < unwanted && follows) dropped += output_->TakeBack(unwanted - dropped);
    });
  }
  ++generation_;  // a read under way was planned by what was before
  end_posted_ = false;
  crossing_posted_ = false;
  ForgetDues();
  KeepQueued(queued - dropped);
  return unwanted - dropped;
}

void Playback::KeepQueued(std::int64_t kept) {
  if (next_started_ && kept > next_base_) {
    next_ledger_->Cut(kept - next_base_, looping_);
    return;
  }
  ForgetNextQueue();
  ledger_.Cut(kept - base_, looping_);
}

void Playback::SetLoop(bool loop) {
  bool restart = false;
  {
    const MutexLock lock(mutex_);
    if (looping_ == loop) return;
    looping_ = loop;
    // Where what was queued stops being what this setting queues; the next file's frames are the
    // other setting's too.
    const std::int64_t cut = base_ + ledger_.CutFor(loop);
    QueueLedger after = ledger_;
    after.Cut(cut - base_, loop);
    const bool follows = after.Next().frames > 0 || (next_ != nullptr && !loop);
    const std::int64_t heard = output_->HeardFrames();
    const std::int64_t left = DropAfter(cut, follows);
    // More than a buffer of the other setting's frames would still be heard: the sound goes on
    // afresh from the frame being heard.
    restart = left > static_cast<std::int64_t>(output_->BufferFrames()) &&
              (!next_started_ || heard < next_base_);
  }
  if (restart) {
    Restart(std::nullopt);
  } else {
    wake_.Wake();
  }
}

bool Playback::SetNext(std::unique_ptr<SoundFile> next, std::unique_ptr<FrameInput> input) {
  std::shared_ptr<Track> track;
  if (next != nullptr && SameFormat(next->Format(), format_)) {
    track = std::make_shared<Track>(std::move(next), std::move(input));
  }
  bool restart = false;
  {
    const MutexLock lock(mutex_);
    const std::int64_t heard = output_->HeardFrames();
    if (next_started_ && heard > next_base_) return false;  // it sounds already
    if (end_posted_) track.reset();                         // the end is on its way
    if (next_started_) {
      const std::int64_t left = DropAfter(next_base_, track != nullptr);
      restart = left > static_cast<std::int64_t>(output_->BufferFrames());
    }
    next_ = track;
    next_ledger_.reset();
    if (track) next_ledger_.emplace(LedgerFor(track->file->Info()));
    next_started_ = false;
    if (track && drain_told_) {
      // The output was told that nothing more comes, and more does.
      output_->WithoutFill([&] { output_->TakeBack(0); });
      drain_told_ = false;
    }
  }
  if (restart) {
    Restart(std::nullopt);
  } else {
    wake_.Wake();
  }
  return track != nullptr;
}

bool Playback::CrossToNext() {
  const std::int64_t heard = output_->HeardFrames();
  const MutexLock lock(mutex_);
  crossing_posted_ = false;
  if (!next_started_ || next_ledger_->QueuedFrames() == 0 || heard <= next_base_) return false;
  crossing_due_ = {};
  current_ = std::move(next_);
  ledger_ = std::move(*next_ledger_);
  next_ledger_.reset();
  base_ = next_base_;
  next_started_ = false;
  return true;
}

// The decoder sleeps until the ring is half empty, and then wakes for one long read, more seldom
// than the server asks for sound; or until the ring ran empty, which near the end of the file is
// when it hands the output its last frames.
std::size_t Playback::Fill(std::uint8_t* out, std::size_t frames) {
  ReadingSide();  // Fill runs under the output's lock
  const std::size_t half = ring_.CapacityFrames() / 2;
  const std::size_t before = ring_.ReadableFrames();
  const std::size_t got = ring_.Read(out, frames);
  const std::size_t left = before - got;
  if ((before > half && left <= half) || (before > 0 && left == 0)) wake_.Wake();
  return got;
}

std::size_t Playback::ReadRun(Track& track, const QueueLedger::Run& run, std::size_t frame_bytes,
                              std::uint8_t* span, std::size_t frames) {
  const auto loop_frames = static_cast<std::size_t>(track.loop_frames);
  const bool in_loop = run.loops && run.frame >= track.loop_start;
  if (in_loop && !track.turn_read && loop_frames * frame_bytes <= kTurnBytes) {
    track.turn_read = true;
    track.turn.resize(loop_frames * frame_bytes);
    if (track.input.ReadAt(track.loop_start, track.turn.data(), loop_frames) != loop_frames) {
      track.turn.clear();
    }
  }
  if (!in_loop || track.turn.empty()) {
    return track.input.ReadAt(run.frame, span,
                              std::min(frames, static_cast<std::size_t>(run.frames)));
  }
  // Whole turns, as many as the span holds, the first from where the run begins.
  auto offset = static_cast<std::size_t>(run.frame - track.loop_start);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(frames - done, loop_frames - offset);
    std::memcpy(span + done * frame_bytes, track.turn.data() + offset * frame_bytes,
                count * frame_bytes);
    done += count;
    offset = 0;
  }
  return frames;
}

std::optional<Playback::Planned> Playback::PlanRead() {
  WritingSide();
  std::size_t space = 0;
  std::uint8_t* span = ring_.WritableSpan(space);
  if (space == 0) return std::nullopt;
  if (ledger_.Ended() && next_ != nullptr && !next_started_) {
    // The next file's first frame follows the file's last.
    next_base_ = base_ + ledger_.QueuedFrames();
    next_ledger_->Cut(0, looping_);
    next_ledger_->Start(0);
    next_started_ = true;
  }
  if (drain_told_ && !AllQueued()) {
    // The output was told that nothing more comes, and more does: the file loops now, or the
    // next file follows.
    output_->WithoutFill([&] { output_->TakeBack(0); });
    drain_told_ = false;
  }
  std::shared_ptr<Track> track;
  QueueLedger* ledger = nullptr;
  if (!ledger_.Ended()) {
    track = current_;
    ledger = &ledger_;
  } else if (next_started_ && !next_ledger_->Ended()) {
    track = next_;
    ledger = &*next_ledger_;
  } else {
    return std::nullopt;
  }
  // What the output takes first comes at once; the rest follows in one long read.
  if (QueuedFrames() == 0) space = std::min(space, 2 * output_->BufferFrames());
  return Planned{std::move(track), ledger->Next(), span, space, generation_};
}

void Playback::Commit(const Planned& read, std::size_t got) {
  WritingSide();
  if (read.generation != generation_) return;
  QueueLedger* ledger = nullptr;
  if (read.track == current_) {
    ledger = &ledger_;
  } else if (read.track == next_ && next_started_) {
    ledger = &*next_ledger_;
  } else {
    return;
  }
  ring_.Commit(got);
  ledger->Queued(static_cast<std::int64_t>(got));
  // Fewer than asked for: the file was cut short since it was opened, or it fails.
  if (got < std::min(read.frames, static_cast<std::size_t>(read.run.frames))) ledger->EndHere();
  output_->MoreReady();
}

void Playback::PostToUi(std::function<void()> tell) {
  loop_->Post([alive = std::weak_ptr<int>(alive_), tell = std::move(tell)] {
    if (!alive.expired()) tell();
  });
}

Clock::time_point Playback::Due::Next(std::int64_t frames, int rate, bool with_output) {
  const Clock::time_point now = Clock::now();
  if (at && now >= *at) {
    // Due and not heard yet: what the output knows of what was heard comes a little late.
    late = std::min(late + 1, 7);
    at = now + kLookLate * (1 << late);
  } else {
    // A look before its time never puts it off: what the output counts may lag, not lead.
    const Clock::time_point heard_by =
        now + std::chrono::milliseconds(frames * 1000 / rate) + kLookLate;
    if (!at || heard_by < *at) at = heard_by;
    late = 0;
  }
  // Once the output holds all there is before it, the output hands nothing more over to the
  // server, which would bring the server's accounts of the stream; they are asked for now and
  // then instead, so that what the output knows of what was heard stays true.
  return with_output ? std::min(*at, now + kWithOutputLooks) : *at;
}

void Playback::ForgetDues() {
  crossing_due_ = {};
  end_due_ = {};
  watch_due_.reset();
}

Wakeup::Deadline Playback::LookAhead() {
  if (held_) return std::nullopt;  // woken by Resume
  // Asked only where it is needed: the output may ask the server for its account.
  std::optional<std::int64_t> heard_frames;
  const auto heard = [&] {
    if (!heard_frames) heard_frames = output_->HeardFrames();
    return *heard_frames;
  };
  Wakeup::Deadline deadline;
  const auto sooner = [&](Clock::time_point at) {
    if (!deadline || at < *deadline) deadline = at;
  };
  if (next_started_ && !crossing_posted_ && next_ledger_->QueuedFrames() > 0 && loop_ != nullptr) {
    // The next file's once its first frame is heard.
    if (heard() > next_base_) {
      crossing_posted_ = true;
      crossing_due_ = {};
      PostToUi([this] {
        if (!CrossToNext()) return;
        std::function<void()> on_next;
        {
          const MutexLock lock(mutex_);
          on_next = on_next_;
        }
        if (on_next) on_next();
      });
    } else {
      sooner(crossing_due_.Next(next_base_ + 1 - heard(), format_.rate,
                                output_->HandedFrames() >= next_base_));
    }
  }
  const std::size_t readable = ring_.ReadableFrames();
  // An output that took none of what was ready by when it should have is told of it again.
  if (watch_due_ && Clock::now() >= *watch_due_ && readable > 0) output_->MoreReady();
  watch_due_.reset();
  const auto watch_after = [&](std::int64_t frames) REQUIRES(mutex_) {
    watch_due_ = Clock::now() + std::chrono::milliseconds(frames * 1000 / format_.rate) + kLookLate;
    sooner(*watch_due_);
  };
  if (!AllQueued()) {
    // The output wakes the decoder as the ring falls to half; should it stop taking sound, the
    // decoder looks by when the ring would be down to a quarter.
    const std::size_t quarter = ring_.CapacityFrames() / 4;
    if (readable > quarter) watch_after(static_cast<std::int64_t>(readable - quarter));
    return deadline;
  }
  if (readable > 0) {
    // The output wakes the decoder as it takes the last frames, once it has played what it
    // holds before them; should it stop taking sound, the decoder looks by when all should
    // have been heard.
    watch_after(QueuedFrames() - heard());
    return deadline;
  }
  if (!drain_told_) {
    output_->Drain();
    drain_told_ = true;
  }
  if (end_posted_ || loop_ == nullptr) return deadline;  // told once attached
  const std::int64_t end = QueuedFrames();
  if (heard() < end) {
    sooner(end_due_.Next(end - heard(), format_.rate, true));
    return deadline;
  }
  end_posted_ = true;
  end_due_ = {};
  PostToUi([this, generation = generation_] {
    std::function<void()> on_end;
    {
      const MutexLock lock(mutex_);
      if (generation != generation_) return;
      on_end = on_end_;
    }
    if (on_end) on_end();
  });
  return deadline;
}

void Playback::DecodeLoop() {
  MutexLock lock(mutex_);
  // Once the ring is half empty, the decoder fills it up to where it was full then, though the
  // output takes some meanwhile.
  std::int64_t fill_to = 0;
  while (!quit_) {
    if (!started_) {
      lock.Unlock();
      wake_.Sleep(std::nullopt);
      lock.Lock();
      continue;
    }
    const std::size_t readable = ring_.ReadableFrames();
    if (readable <= ring_.CapacityFrames() / 2) {
      fill_to = QueuedFrames() + static_cast<std::int64_t>(ring_.CapacityFrames() - readable);
    }
    std::optional<Planned> read;
    if (QueuedFrames() < fill_to) read = PlanRead();
    if (read) {
      lock.Unlock();
      const std::size_t got =
          ReadRun(*read->track, read->run, frame_bytes_, read->span, read->frames);
      lock.Lock();
      Commit(*read, got);
      continue;
    }
    const Wakeup::Deadline deadline = LookAhead();
    lock.Unlock();
    wake_.Sleep(deadline);
    lock.Lock();
  }
}

void Playback::WatchVolume(std::function<void(const Volume&)> changed) {
  UiLoop* loop = nullptr;
  {
    const MutexLock lock(mutex_);
    loop = loop_;
  }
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
