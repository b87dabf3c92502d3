/*
 * Turns occasional server accounts into a position that can be read at any moment. Take folds what
 * the old account gave into floor_ before it keeps the new one, and Heard extends the kept account
 * by the time passed, then caps it by the clock and by the frames handed over. HeardBy inverts the
 * same sums to give a moment to wait for. No clock is read here: callers pass every time in.
 */
#include "device/output/heard_reckoning.h"

#include <algorithm>

namespace pelmaro {
namespace {

constexpr std::int64_t kUsecPerSecond = 1'000'000;
// What the clock allows beyond its own pace, in microseconds.
constexpr std::int64_t kSpareUsec = 20'000;
// A moment of HeardBy is this late at most, for the rounding of frames and microseconds.
constexpr std::int64_t kRoundingUsec = 1'000;

}  // namespace

void HeardReckoning::Start(std::int64_t now) {
  if (running_) return;
  running_ = true;
  started_at_ = now;
  heard_at_start_ = floor_;
  account_.reset();
}

void HeardReckoning::Stop(std::int64_t now, std::int64_t handed) {
  if (!running_) return;
  // Must come before running_ falls and the account goes, since a stopped Heard returns floor_
  // alone.
  floor_ = Heard(now, handed);
  running_ = false;
  account_.reset();
}

void HeardReckoning::Reset() {
  floor_ = 0;
  heard_at_start_ = 0;
  account_.reset();
}

void HeardReckoning::Take(const StreamAccount& account, std::int64_t now, std::int64_t handed) {
  if (!running_) return;
  floor_ = Heard(now, handed);
  account_ = account;
}

std::int64_t HeardReckoning::Heard(std::int64_t now, std::int64_t handed) const {
  if (!running_) return std::min(floor_, handed);
  const std::int64_t played = account_ ? std::max(floor_, Played(*account_, now)) : floor_;
  return std::max<std::int64_t>(std::min({played, Most(now), handed}), 0);
}

std::optional<std::int64_t> HeardReckoning::HeardBy(std::int64_t frames) const {
  if (!running_) return std::nullopt;
  if (frames <= floor_) return started_at_;
  if (!account_) return std::nullopt;
  const StreamAccount& a = *account_;
  // Played(t) is `from` plus the frames played `delay` after the account, up to `most`.
  std::int64_t from = a.taken - a.ahead;
  std::int64_t delay = 0;
  if (!a.flowing) {
    if (frames > a.taken) return std::nullopt;
    from = a.taken - std::max<std::int64_t>(a.ahead - a.run, 0);
  } else if (a.ahead > a.run) {
    from = a.taken - a.run;
    // At 48000 Hz, taken 4800, run 480 and ahead 2400 give from 4320 and a delay of 1920 frames,
    // 40 ms.
    delay = Usec(a.ahead - a.run);
  }
  const std::int64_t by_account =
      frames <= from ? a.at : a.at + delay + Usec(frames - from) + kRoundingUsec;
  // Most(t) reaches `frames` once 1.01 times the time since the start, and the spare, do.
  const std::int64_t needed = Usec(std::max<std::int64_t>(frames - heard_at_start_, 0));
  // Inverts Most: 49440 frames at 48000 Hz need 1030000 us; less the spare and divided by 1.01
  // that is 1000000 us after the start.
  const std::int64_t by_clock =
      started_at_ + std::max<std::int64_t>((needed - kSpareUsec) * 100 / 101, 0) + kRoundingUsec;
  // Heard takes the smaller of both limits, so the later moment is the one that satisfies both.
  return std::max(by_account, by_clock);
}

std::int64_t HeardReckoning::MostTaken(std::int64_t now, std::int64_t handed) const {
  if (!account_ || !account_->flowing) return handed;
  const StreamAccount& a = *account_;
  return std::min(handed, a.taken + Frames(std::max<std::int64_t>(now - a.at, 0)) + a.ahead);
}

std::int64_t HeardReckoning::Played(const StreamAccount& a, std::int64_t now) const {
  const std::int64_t since = Frames(std::max<std::int64_t>(now - a.at, 0));
  if (!a.flowing) {
    return std::min(a.taken, a.taken - std::max<std::int64_t>(a.ahead - a.run, 0) + since);
  }
  if (a.run >= a.ahead) return a.taken - a.ahead + since;
  return a.taken - a.run + std::max<std::int64_t>(since - (a.ahead - a.run), 0);
}

std::int64_t HeardReckoning::Most(std::int64_t now) const {
  const std::int64_t running = std::max<std::int64_t>(now - started_at_, 0);
  return heard_at_start_ + Frames(running + running / 100 + kSpareUsec);
}

std::int64_t HeardReckoning::Frames(std::int64_t usec) const {
  return usec * rate_ / kUsecPerSecond;
}

std::int64_t HeardReckoning::Usec(std::int64_t frames) const {
  // Rounds up where Frames rounds down: one frame at 48000 Hz gives 21 us, and Frames(21) is 1
  // while Frames(20) is 0.
  return (frames * kUsecPerSecond + rate_ - 1) / rate_;
}

}  // namespace pelmaro
