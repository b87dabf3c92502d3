/*
 * Records a sink by running parec with its output on a pipe, which a reader thread drains into
 * frames_. For each read, ReadLoop appends the whole frames, notes the new frame count with the
 * arrival time in chunk_ends_, and wakes the waiting callers. The public methods look at this
 * shared state under mutex_, and indices stay valid because frames are only appended. Once the
 * pipe ends, ended_ releases the waiters, while what was recorded remains readable.
 */
#include "sink_monitor.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace pelmaro::bench {

SinkMonitor::SinkMonitor(const std::string& sink, int rate) : rate_(rate) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> args = {
      "parec",           "--raw",        "--device=" + sink + ".monitor",
      "--format=s16le",  "--channels=2", "--rate=" + std::to_string(rate),
      "--latency-msec=5"};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&parec_, "parec", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or ReadLoop would never see the end of the stream
  // after parec exits.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start parec");
  }
  reader_ = std::thread([this, fd = pipe_fds[0]] { ReadLoop(fd); });
}

SinkMonitor::~SinkMonitor() {
  // parec has to end before the join: its exit closes the pipe, which is what brings the reader
  // out of its blocking read.
  kill(parec_, SIGTERM);
  waitpid(parec_, nullptr, 0);
  reader_.join();
}

void SinkMonitor::ReadLoop(int fd) {
  std::vector<std::uint8_t> buffer(4096);
  std::size_t pending = 0;  // bytes of a frame cut off by the last read
  for (;;) {
    const ssize_t got = read(fd, buffer.data() + pending, buffer.size() - pending);
    if (got <= 0) break;
    // Taken before the lock, so that waiting for mutex_ does not make the chunk seem to arrive
    // later.
    const Clock::time_point now = Clock::now();
    const std::size_t bytes = pending + static_cast<std::size_t>(got);
    const std::size_t whole = bytes / 4;
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* p = buffer.data() + i * 4;
        frames_.push_back({static_cast<std::int16_t>(p[0] | (p[1] << 8)),
                           static_cast<std::int16_t>(p[2] | (p[3] << 8))});
      }
      chunk_ends_.emplace_back(static_cast<std::int64_t>(frames_.size()), now);
    }
    grown_.notify_all();
    pending = bytes - whole * 4;
    // Of 4094 bytes, 1023 frames are whole and the last 2 bytes move to the front, where the next
    // read completes them.
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole * 4),
              buffer.begin() + static_cast<std::ptrdiff_t>(bytes), buffer.begin());
  }
  close(fd);
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  grown_.notify_all();
}

std::int64_t SinkMonitor::Frames() const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(frames_.size());
}

std::optional<std::int64_t> SinkMonitor::WaitFor(std::int64_t from,
                                                 const std::function<bool(Frame)>& match,
                                                 std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::int64_t next = from;
  for (;;) {
    for (; next < static_cast<std::int64_t>(frames_.size()); ++next) {
      // match runs with mutex_ held, so it must not call this object's locking methods.
      if (match(frames_[static_cast<std::size_t>(next)])) return next;
    }
    // Tested only after the scan, so a match among the last frames is still found when the
    // recording has ended.
    if (ended_ || grown_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

bool SinkMonitor::WaitForSilence(std::chrono::milliseconds quiet,
                                 std::chrono::milliseconds timeout) {
  const std::int64_t needed = quiet.count() * rate_ / 1000;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::int64_t run = 0;
  // Starting at the present end leaves out silence recorded before the call. For 500 ms at 48000
  // Hz, 24000 new frames in a row must be zero in both channels; one other sample restarts the
  // count.
  std::size_t next = frames_.size();
  for (;;) {
    for (; next < frames_.size(); ++next) {
      run = frames_[next].left == 0 && frames_[next].right == 0 ? run + 1 : 0;
      if (run >= needed) return true;
    }
    if (ended_ || grown_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

SinkMonitor::Frame SinkMonitor::At(std::int64_t index) const {
  const std::lock_guard lock(mutex_);
  // An index not recorded yet throws std::out_of_range.
  return frames_.at(static_cast<std::size_t>(index));
}

Clock::time_point SinkMonitor::PlayedAt(std::int64_t index) const {
  const std::lock_guard lock(mutex_);
  // Finds the first chunk whose end count exceeds index. With ends 100 and 250, index 100 lies in
  // the second chunk with 149 frames after it, so at 48000 Hz it played 3104 microseconds before
  // that chunk arrived. A frame not recorded yet gets the current time.
  const auto chunk = std::ranges::upper_bound(chunk_ends_, index, std::less<>{},
                                              [](const auto& c) { return c.first; });
  if (chunk == chunk_ends_.end()) return Clock::now();
  const std::int64_t later = chunk->first - 1 - index;
  return chunk->second - std::chrono::microseconds(later * 1'000'000 / rate_);
}

}  // namespace pelmaro::bench
