// The reckoning of what a sink has played, driven by accounts shaped as the PulseAudio server
// gives them for each kind of sink (device/output/heard_reckoning.h).

#include "device/output/heard_reckoning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;
constexpr std::int64_t kMs = 1'000;  // microseconds

StreamAccount Flowing(std::int64_t at, std::int64_t taken, std::int64_t ahead, std::int64_t run) {
  return {at, taken, ahead, true, run};
}
StreamAccount RunDry(std::int64_t at, std::int64_t taken, std::int64_t ahead, std::int64_t run) {
  return {at, taken, ahead, false, run};
}

struct Reading {
  std::int64_t at;
  std::int64_t heard;
};

// Started at 0 with `handed` frames handed over, one account, then what is heard when.
struct Case {
  const char* name;
  std::int64_t handed;
  StreamAccount account;
  std::vector<Reading> readings;
};

TEST(HeardReckoning, EachKindOfSinkIsHeardAsItPlays) {
  const Case cases[] = {
      // A null sink alone renders two seconds ahead and rewinds them as the stream starts: the
      // stream's first frame plays at once.
      {"a sink that renders ahead and rewinds",
       480'000,
       Flowing(3 * kMs, 94'080, 94'080, 94'080),
       {{3 * kMs, 0}, {503 * kMs, 24'000}, {2'003 * kMs, 96'000}}},
      // A recorder keeps the sink 12 ms ahead.
      {"a busy sink",
       480'000,
       Flowing(100 * kMs, 5'280, 576, 5'280),
       {{100 * kMs, 4'704}, {600 * kMs, 28'704}}},
      // A sink that rendered two seconds of silence before the stream came and cannot take them
      // back plays them first.
      {"a sink that renders ahead and cannot rewind",
       480'000,
       Flowing(10 * kMs, 48'000, 96'000, 48'000),
       {{510 * kMs, 0}, {1'010 * kMs, 0}, {1'510 * kMs, 24'000}}},
      // A short file is taken at once by a sink alone, which renders seconds of silence after
      // it: its last frame plays after what the sink holds beyond that silence.
      {"a short file on a sink that renders ahead",
       300,
       RunDry(1 * kMs, 300, 94'080, 93'780),
       {{1 * kMs, 0}, {4 * kMs, 144}, {20 * kMs, 300}, {2'000 * kMs, 300}}},
      // A busy sink that has rendered more silence after the stream than it holds: all played.
      {"a short file on a busy sink",
       300,
       RunDry(22 * kMs, 300, 577, 661),
       {{22 * kMs, 300}, {500 * kMs, 300}}},
      // Run dry mid-stream: what the sink took plays out, and no more.
      {"a stream run dry before its end",
       96'000,
       RunDry(1'000 * kMs, 40'000, 4'800, 0),
       {{1'000 * kMs, 35'200}, {1'050 * kMs, 37'600}, {1'500 * kMs, 40'000}}},
      // Corked or prebuffering: nothing taken yet, nothing heard, however long.
      {"a stream the sink has not taken yet",
       4'800,
       RunDry(1 * kMs, 0, 94'080, 0),
       {{1 * kMs, 0}, {3'000 * kMs, 0}}},
      // Accounts that tell of more than the clock allows since the start: the clock holds.
      {"an account ahead of the clock",
       480'000,
       Flowing(10 * kMs, 48'000, 0, 48'000),
       {{10 * kMs, 1'444}, {100 * kMs, 5'808}}},
      // Never past what was handed over, whatever the account says.
      {"more played than handed", 1'000, Flowing(10 * kMs, 1'000, 0, 1'000), {{500 * kMs, 1'000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeardReckoning reckoning(kRate);
    reckoning.Start(0);
    reckoning.Take(c.account, c.account.at, c.handed);
    for (const Reading& reading : c.readings) {
      EXPECT_EQ(reckoning.Heard(reading.at, c.handed), reading.heard) << "at " << reading.at;
    }
    // Reading changes nothing: the same moment twice, and an earlier one after a later one.
    const Reading& last = c.readings.back();
    EXPECT_EQ(reckoning.Heard(last.at, c.handed), last.heard);
    EXPECT_EQ(reckoning.Heard(c.readings.front().at, c.handed), c.readings.front().heard);
  }
}

// The moment the reckoning names for a count of frames is the first it reaches it, within the
// rounding of a millisecond; none where the account does not have the sink take them all.
TEST(HeardReckoning, TheMomentAllIsHeardIsTheFirstThatSaysSo) {
  const struct {
    const char* name;
    StreamAccount account;
    std::int64_t handed;
  } cases[] = {
      {"flowing", Flowing(3 * kMs, 94'080, 94'080, 94'080), 96'000},
      {"behind silence", Flowing(10 * kMs, 48'000, 96'000, 48'000), 96'000},
      {"run dry", RunDry(1 * kMs, 300, 94'080, 93'780), 300},
      {"run dry behind what the sink holds", RunDry(1'000 * kMs, 96'000, 48'000, 0), 96'000},
      {"by the clock", Flowing(10 * kMs, 48'000, 0, 48'000), 24'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeardReckoning reckoning(kRate);
    reckoning.Start(0);
    reckoning.Take(c.account, c.account.at, c.handed);
    const std::optional<std::int64_t> due = reckoning.HeardBy(c.handed);
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(reckoning.Heard(*due, c.handed), c.handed);
    EXPECT_LT(reckoning.Heard(*due - 2 * kMs, c.handed), c.handed);
  }
  HeardReckoning reckoning(kRate);
  reckoning.Start(0);
  EXPECT_FALSE(reckoning.HeardBy(100).has_value()) << "without an account";
  reckoning.Take(RunDry(1'000 * kMs, 40'000, 4'800, 0), 1'000 * kMs, 96'000);
  EXPECT_FALSE(reckoning.HeardBy(96'000).has_value()) << "the sink took only part";
  EXPECT_TRUE(reckoning.HeardBy(40'000).has_value());
}

// What happens between accounts: a later one that tells of less holds the position where it
// was; a stop keeps what was heard, and a start needs a new account to go on; a reset counts
// anew.
TEST(HeardReckoning, ThePositionNeverGoesBackAndStandsWhileStopped) {
  constexpr std::int64_t kHanded = 480'000;
  HeardReckoning reckoning(kRate);
  reckoning.Start(0);
  reckoning.Take(Flowing(0, 9'600, 9'600, 9'600), 0, kHanded);
  EXPECT_EQ(reckoning.Heard(1'000 * kMs, kHanded), 48'000);
  // The stream ran dry at 40,000, taken by 900 ms: what the first account ran on to stays.
  reckoning.Take(RunDry(1'000 * kMs, 40'000, 0, 4'800), 1'000 * kMs, kHanded);
  EXPECT_EQ(reckoning.Heard(1'000 * kMs, kHanded), 48'000);
  EXPECT_EQ(reckoning.Heard(1'500 * kMs, kHanded), 48'000);
  // It flows again and catches up.
  reckoning.Take(Flowing(1'600 * kMs, 50'000, 960, 9'000), 1'600 * kMs, kHanded);
  EXPECT_EQ(reckoning.Heard(1'600 * kMs, kHanded), 49'040);
  EXPECT_EQ(reckoning.Heard(1'700 * kMs, kHanded), 53'840);

  reckoning.Start(1'650 * kMs);  // started again while it runs
  EXPECT_EQ(reckoning.Heard(1'700 * kMs, kHanded), 53'840);

  reckoning.Stop(1'700 * kMs, kHanded);
  EXPECT_EQ(reckoning.Heard(5'000 * kMs, kHanded), 53'840) << "moved while stopped";
  EXPECT_FALSE(reckoning.HeardBy(kHanded).has_value());
  reckoning.Start(6'000 * kMs);
  EXPECT_FALSE(reckoning.HasAccount()) << "an account from before the stop was kept";
  EXPECT_EQ(reckoning.Heard(6'500 * kMs, kHanded), 53'840) << "went on without an account";
  reckoning.Take(Flowing(6'510 * kMs, 53'840 + 960, 960, 960), 6'510 * kMs, kHanded);
  EXPECT_EQ(reckoning.Heard(6'610 * kMs, kHanded), 53'840 + 4'800);

  reckoning.Stop(6'610 * kMs, kHanded);
  reckoning.Reset();
  EXPECT_EQ(reckoning.Heard(7'000 * kMs, 4'800), 0);
  reckoning.Start(7'000 * kMs);
  reckoning.Take(Flowing(7'010 * kMs, 960, 960, 960), 7'010 * kMs, 4'800);
  EXPECT_EQ(reckoning.Heard(7'110 * kMs, 4'800), 4'800);
}

// What a loop switch may take back: nothing the sink can have taken, by the account and what it
// renders ahead; nothing at all without an account or once the stream ran dry.
TEST(HeardReckoning, WhatTheSinkMayHaveTakenIsCountedGenerously) {
  constexpr std::int64_t kHanded = 480'000;
  HeardReckoning reckoning(kRate);
  reckoning.Start(0);
  EXPECT_EQ(reckoning.MostTaken(0, kHanded), kHanded);
  reckoning.Take(Flowing(100 * kMs, 96'000, 96'000, 96'000), 100 * kMs, kHanded);
  EXPECT_EQ(reckoning.MostTaken(100 * kMs, kHanded), 192'000);
  EXPECT_EQ(reckoning.MostTaken(1'100 * kMs, kHanded), 240'000);
  reckoning.Take(RunDry(2'000 * kMs, 300'000, 9'600, 0), 2'000 * kMs, kHanded);
  EXPECT_EQ(reckoning.MostTaken(2'000 * kMs, kHanded), kHanded);
}

}  // namespace
}  // namespace pelmaro
