// The account of queued frames, driven as the decoder drives it, with no thread at all.

#include "device/sndfile/queue_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pelmaro {
namespace {

using Frames = std::vector<std::int64_t>;

// Queues as the decoder does, up to `total` frames in all, in reads of at most `chunk` frames:
// from the file up to where the ledger says, or inside the loop as many turns as the read holds.
void QueueUpTo(QueueLedger& ledger, std::int64_t total, std::int64_t chunk) {
  while (ledger.QueuedFrames() < total && !ledger.Ended()) {
    const QueueLedger::Run run = ledger.Next();
    const std::int64_t room = std::min(chunk, total - ledger.QueuedFrames());
    const bool turns = run.loops && run.frame >= ledger.LoopStart();
    ledger.Queued(turns ? room : std::min(room, run.frames));
  }
}

// The file frame of every queued frame.
Frames QueuedFileFrames(const QueueLedger& ledger) {
  Frames frames;
  for (std::int64_t i = 0; i < ledger.QueuedFrames(); ++i) frames.push_back(ledger.FileFrameOf(i));
  return frames;
}

struct FileShape {
  std::int64_t length;
  std::int64_t loop_start;
  std::int64_t loop_end;
};

TEST(QueueLedgerTest, EachQueuedFrameIsItsFileFrameThroughTheLoopsTurns) {
  const struct {
    const char* name;
    FileShape file;
    bool looping;
    std::int64_t start;
    std::int64_t total;  // frames to queue at most
    Frames expected;
    bool ended;
    std::int64_t next;  // FileFrameOf(QueuedFrames())
  } cases[] = {
      {"plain, from the start", {5, 0, 5}, false, 0, 20, {0, 1, 2, 3, 4}, true, 5},
      {"plain, from inside", {5, 0, 5}, false, 3, 20, {3, 4}, true, 5},
      {"from the end", {6, 0, 6}, false, 6, 20, {}, true, 6},
      {"from beyond the end", {6, 0, 6}, true, 9, 20, {}, true, 6},
      {"a sampler loop not looping", {6, 2, 4}, false, 0, 20, {0, 1, 2, 3, 4, 5}, true, 6},
      {"the whole file looping", {3, 0, 3}, true, 0, 7, {0, 1, 2, 0, 1, 2, 0}, false, 1},
      {"a sampler loop", {6, 2, 4}, true, 0, 8, {0, 1, 2, 3, 2, 3, 2, 3}, false, 2},
      {"from inside the loop", {6, 2, 5}, true, 3, 6, {3, 4, 2, 3, 4, 2}, false, 3},
      {"from after the loop", {5, 1, 2}, true, 3, 20, {3, 4}, true, 5},
      {"from the loop's end", {5, 1, 3}, true, 3, 20, {3, 4}, true, 5},
      {"a one-frame loop", {4, 2, 3}, true, 0, 6, {0, 1, 2, 2, 2, 2}, false, 2},
      {"a two-frame loop at the end", {4, 2, 4}, true, 0, 7, {0, 1, 2, 3, 2, 3, 2}, false, 3},
      {"a one-frame file looping", {1, 0, 1}, true, 0, 3, {0, 0, 0}, false, 0},
      {"an empty file", {0, 0, 0}, true, 0, 20, {}, true, 0},
  };
  for (const auto& c : cases) {
    // Frame by frame, and in reads longer than the loop: the same account.
    for (const std::int64_t chunk : {1, 5, 1000}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
      QueueLedger ledger(c.file.length, c.file.loop_start, c.file.loop_end);
      ledger.Cut(0, c.looping);
      ledger.Start(c.start);
      QueueUpTo(ledger, c.total, chunk);
      EXPECT_EQ(QueuedFileFrames(ledger), c.expected);
      EXPECT_EQ(ledger.Ended(), c.ended);
      EXPECT_EQ(ledger.FileFrameOf(ledger.QueuedFrames()), c.next);
    }
  }
}

TEST(QueueLedgerTest, AFileThatGivesNoMoreEndsWhereItStopped) {
  QueueLedger ledger(100, 10, 20);
  ledger.Cut(0, true);
  ledger.Start(0);
  ledger.Queued(7);
  ledger.EndHere();
  EXPECT_TRUE(ledger.Ended());
  EXPECT_EQ(ledger.Next().frames, 0);
  EXPECT_EQ(ledger.FileFrameOf(7), 7);
  // A new start reads again.
  ledger.Start(50);
  EXPECT_FALSE(ledger.Ended());
  EXPECT_EQ(ledger.Next().frame, 50);
}

// A switch of the loop: where what was queued stops being what the new setting queues, what the
// output could still give back decides where the cut falls, and the queue goes on from there.
TEST(QueueLedgerTest, ASwitchOfTheLoopCutsWhereTheNewSettingDiffersAndQueuesOnFromThere) {
  const struct {
    const char* name;
    FileShape file;
    bool looping_before;
    std::int64_t queued;  // before the switch
    std::int64_t taken;   // queued frames that cannot be given back
    std::int64_t cut_for;
    Frames after;  // every queued frame, up to 10, once queued on after the switch
    bool ended;
  } cases[] = {
      {"on, queued past the loop's end",
       {8, 2, 4},
       false,
       8,
       1,
       4,
       {0, 1, 2, 3, 2, 3, 2, 3, 2, 3},
       false},
      {"on, the loop's end queued and not given back",
       {8, 2, 4},
       false,
       8,
       6,
       4,
       {0, 1, 2, 3, 4, 5, 6, 7},
       true},
      {"on, the loop's end not queued yet",
       {8, 2, 4},
       false,
       3,
       0,
       3,
       {0, 1, 2, 3, 2, 3, 2, 3, 2, 3},
       false},
      {"on, the loop's end the last frame given back",
       {8, 2, 4},
       false,
       8,
       4,
       4,
       {0, 1, 2, 3, 2, 3, 2, 3, 2, 3},
       false},
      {"on, the whole file, all queued",
       {4, 0, 4},
       false,
       4,
       2,
       4,
       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
       false},
      {"off, after turns", {6, 2, 4}, true, 9, 1, 4, {0, 1, 2, 3, 4, 5}, true},
      {"off, a turn not given back", {6, 2, 4}, true, 9, 6, 4, {0, 1, 2, 3, 2, 3, 4, 5}, true},
      {"off, inside a turn", {6, 2, 4}, true, 9, 5, 4, {0, 1, 2, 3, 2, 3, 4, 5}, true},
      {"off, before the first jump", {6, 2, 4}, true, 3, 0, 3, {0, 1, 2, 3, 4, 5}, true},
      {"off, a one-frame loop", {4, 1, 2}, true, 9, 3, 2, {0, 1, 1, 2, 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueLedger ledger(c.file.length, c.file.loop_start, c.file.loop_end);
    ledger.Cut(0, c.looping_before);
    ledger.Start(0);
    QueueUpTo(ledger, c.queued, 1000);
    ASSERT_EQ(ledger.QueuedFrames(), c.queued);
    EXPECT_EQ(ledger.CutFor(c.looping_before), c.queued) << "the same setting cuts nothing";
    EXPECT_EQ(ledger.CutFor(!c.looping_before), c.cut_for);
    ledger.Cut(std::max(c.cut_for, c.taken), !c.looping_before);
    QueueUpTo(ledger, 10, 1000);
    EXPECT_EQ(QueuedFileFrames(ledger), c.after);
    EXPECT_EQ(ledger.Ended(), c.ended);
  }
}

// Switched and switched back before anything more was heard: the second switch cuts where the
// first did, and what is queued then is what would have been queued without either.
TEST(QueueLedgerTest, ASwitchBackCutsWhereTheSwitchBeforeItCut) {
  const struct {
    const char* name;
    FileShape file;
    bool looping_before;
    std::int64_t queued;  // before the first switch
    std::int64_t cut;     // where both switches cut
  } cases[] = {
      {"on and off, all queued", {8, 2, 4}, false, 8, 4},
      {"on and off, queued to the loop's end", {8, 2, 4}, false, 4, 4},
      {"on and off, the whole file looped", {4, 0, 4}, false, 4, 4},
      {"on and off, a one-frame loop", {4, 1, 2}, false, 4, 2},
      {"off and on, after turns", {8, 2, 4}, true, 9, 4},
      {"off and on, a one-frame loop", {4, 1, 2}, true, 6, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueLedger unswitched(c.file.length, c.file.loop_start, c.file.loop_end);
    unswitched.Cut(0, c.looping_before);
    unswitched.Start(0);
    QueueUpTo(unswitched, 10, 1000);

    QueueLedger ledger(c.file.length, c.file.loop_start, c.file.loop_end);
    ledger.Cut(0, c.looping_before);
    ledger.Start(0);
    QueueUpTo(ledger, c.queued, 1000);
    ASSERT_EQ(ledger.CutFor(!c.looping_before), c.cut);
    ledger.Cut(c.cut, !c.looping_before);
    QueueUpTo(ledger, 10, 1000);
    EXPECT_EQ(ledger.CutFor(c.looping_before), c.cut);
    ledger.Cut(c.cut, c.looping_before);
    QueueUpTo(ledger, 10, 1000);
    EXPECT_EQ(QueuedFileFrames(ledger), QueuedFileFrames(unswitched));
  }
}

// Numbered anew after what was heard, as after the output started afresh: the queue goes on from
// the frame that followed, and a switch of the loop then cuts where it would have without it.
TEST(QueueLedgerTest, ARebaseGoesOnFromTheFrameAfterAndSwitchesCutAsBefore) {
  const struct {
    const char* name;
    bool looping;
    std::int64_t heard;  // of the frames queued before the rebase
    Frames rebased;      // what is queued after it, up to 4
    std::int64_t cut;    // where a switch then cuts
    Frames switched;     // what is queued after the switch, up to 4
  } cases[] = {
      {"looping, at the loop's end", true, 4, {2, 3, 2, 3}, 0, {4, 5, 6, 7}},
      {"not looping, at the loop's end", false, 4, {4, 5, 6, 7}, 0, {2, 3, 2, 3}},
      {"looping, inside the loop", true, 3, {3, 2, 3, 2}, 1, {3, 4, 5, 6}},
      {"not looping, before the loop", false, 1, {1, 2, 3, 4}, 3, {1, 2, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueLedger ledger(8, 2, 4);
    ledger.Cut(0, c.looping);
    ledger.Start(0);
    QueueUpTo(ledger, 8, 1000);
    ledger.Rebase(c.heard);
    QueueUpTo(ledger, 4, 1000);
    EXPECT_EQ(QueuedFileFrames(ledger), c.rebased);
    EXPECT_EQ(ledger.CutFor(!c.looping), c.cut);
    ledger.Cut(c.cut, !c.looping);
    QueueUpTo(ledger, 4, 1000);
    EXPECT_EQ(QueuedFileFrames(ledger), c.switched);
  }
}

// Switched on, off and on again, the frames before each cut stay what they were, and a start
// keeps the setting.
TEST(QueueLedgerTest, SwitchesOneAfterAnotherKeepWhatCameBeforeEachCut) {
  QueueLedger ledger(10, 2, 4);
  ledger.Start(0);
  QueueUpTo(ledger, 3, 1000);  // 0 1 2
  ledger.Cut(ledger.CutFor(true), true);
  QueueUpTo(ledger, 7, 1000);  // 3 2 3 2
  ledger.Cut(6, false);        // 2 given back
  QueueUpTo(ledger, 9, 1000);  // 4 5 6
  // The frame after the loop's end, queued after its last, is where looping would differ; but
  // it is taken already, and the loop is not reached again.
  EXPECT_EQ(ledger.CutFor(true), 6);
  ledger.Cut(7, true);
  QueueUpTo(ledger, 11, 1000);
  EXPECT_EQ(QueuedFileFrames(ledger), (Frames{0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 8}));
  ledger.Start(1);
  QueueUpTo(ledger, 6, 1000);
  EXPECT_EQ(QueuedFileFrames(ledger), (Frames{1, 2, 3, 2, 3, 2}));
}

}  // namespace
}  // namespace pelmaro
