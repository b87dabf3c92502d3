#pragma once

// How much of a stream a sound server's sink has played, reckoned from the server's accounts of
// the stream; the PulseAudio output's position (device/output/pulse.cpp). Plain C++, one thread
// at a time (the output's lock).
//
// Units: frames of the stream, counted as the output hands them over (from 0 at the last
// Discard), and microseconds of the monotonic clock.
//
// An account tells, at `at`: the frames the sink had `taken` from the stream, the frames it held
// rendered `ahead` of what it played (its latency), whether the stream was `flowing` (not run
// dry), and `run`: for a flowing stream, the frames it has taken since it last began to flow;
// for one run dry, the frames of silence the sink has rendered for it since. Its cases:
//
// clang-format off
//   flowing, run >= ahead   all the sink holds ahead is the stream's: frame `taken - ahead`
//                           plays at `at`. A sink that rewinds (most sound cards, a null sink
//                           alone) takes back what it rendered ahead as a stream starts, so a
//                           stream there is in this case from its first account on.
//   flowing, run < ahead    the stream began to flow behind `ahead - run` frames the sink had
//                           rendered before, silence that plays first: a busy sink in its first
//                           milliseconds, or one that renders ahead and cannot take it back (a
//                           Bluetooth headset, a null sink without rewinds). Frame
//                           `taken - run` plays at `at` plus those frames.
//   run dry                 the sink rendered `run` frames of silence after the stream's last
//                           frame `taken`, which plays `ahead - run` frames after `at`; played
//                           already when the silence is more than the sink holds (a sink that
//                           renders seconds ahead holds mostly silence past a short file).
// clang-format on
//
// From its account on, the sink plays on at the clock's pace: a flowing stream up to what was
// handed over, one run dry up to `taken`. What is heard never runs faster than the clock since
// the last start (with 1 % and 20 ms to spare, for a sink whose clock runs fast and the accounts
// of a sink that tell of too much played in its first moments), never past what was handed
// over, and never back: a new account that tells of less holds the position until the sound
// catches up. While stopped it stands where it was heard.

#include <cstdint>
#include <optional>

namespace pelmaro {

struct StreamAccount {
  std::int64_t at = 0;  // when the server made it
  std::int64_t taken = 0;
  std::int64_t ahead = 0;
  bool flowing = false;
  std::int64_t run = 0;
};

class HeardReckoning {
 public:
  explicit HeardReckoning(int rate) : rate_(rate) {}

  // The stream starts, or starts again, at `now`: accounts made before no longer tell of it. A
  // start while it runs changes nothing.
  void Start(std::int64_t now);
  // It stops at `now` (a pause): what was heard until now stays.
  void Stop(std::int64_t now, std::int64_t handed);
  // What the stream held is dropped: nothing has been heard of what is handed over next.
  void Reset();
  // A new account of the stream since the last start, taken at `now`.
  void Take(const StreamAccount& account, std::int64_t now, std::int64_t handed);

  // Of `handed` frames, those heard by `now`.
  std::int64_t Heard(std::int64_t now, std::int64_t handed) const;
  // The first moment Heard reaches `frames` by what is known now; none while no account since the
  // last start tells of the sink having taken them all, or while stopped.
  std::optional<std::int64_t> HeardBy(std::int64_t frames) const;
  // The most of `handed` the sink can have taken by `now`: what it had by the account kept, and
  // since then as much as it plays, with what it renders ahead besides; all of it without an
  // account, or once the stream ran dry.
  std::int64_t MostTaken(std::int64_t now, std::int64_t handed) const;
  bool HasAccount() const { return account_.has_value(); }
  // When the account kept was made; meaningful with one.
  std::int64_t AccountAt() const { return account_ ? account_->at : 0; }

 private:
  // What the account kept says had been played by `now`.
  std::int64_t Played(const StreamAccount& account, std::int64_t now) const;
  // The most the clock allows by `now`.
  std::int64_t Most(std::int64_t now) const;
  std::int64_t Frames(std::int64_t usec) const;
  std::int64_t Usec(std::int64_t frames) const;

  const int rate_;
  bool running_ = false;
  std::int64_t started_at_ = 0;
  std::int64_t heard_at_start_ = 0;
  std::int64_t floor_ = 0;  // heard by the last start, stop or account: never back
  std::optional<StreamAccount> account_;
};

}  // namespace pelmaro
