// The audio output straight to a PulseAudio server, or to PipeWire's PulseAudio service. The
// server keeps a long queue (its default, two seconds, as paplay has), so the output wakes a few
// times a second; a seek drops the queue unheard. What has been heard is reckoned from the
// server's own accounts of the stream (device/output/heard_reckoning.h), which the output asks
// for as the stream starts, runs dry or drains, and along with a write when the last is some
// seconds old; between them the sink plays on at the clock's pace. Reading the position asks
// nobody anything. The end of a drained stream is one timer, set by the account that follows
// the server's drain notice.
//
// Threads: the output's members are called on the UI thread and the decoder's; libpulse runs
// every callback on the mainloop's thread. Everything they share is under the mainloop's lock
// (`mainloop_`), but `lost_`, an atomic, and the fields fixed once constructed.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "device/mm_control.h"
#include "device/output/backends.h"
#include "device/output/heard_reckoning.h"
#include "device/thread_safety.h"
#include "version.h"

namespace pelmaro {
namespace {

pa_sample_format_t PulseFormat(SampleType type) {
  switch (type) {
    case SampleType::kS16:
      return PA_SAMPLE_S16NE;
    case SampleType::kS32:
      return PA_SAMPLE_S32NE;
    case SampleType::kF32:
      return PA_SAMPLE_FLOAT32NE;
  }
  return PA_SAMPLE_S16NE;
}

// A server that takes the connection and does not answer within this is given up.
constexpr pa_usec_t kOpenDeadline = 2 * PA_USEC_PER_SEC;
// An account older than this is asked for again along with the next write, for a sink whose
// clock strays from the system's (a sound card's by some hundredths of a percent: a millisecond
// in this time).
constexpr std::int64_t kRefreshAccount = 10 * std::int64_t{PA_USEC_PER_SEC};
// While the server wants sound the source does not have, the output looks again this often, in
// case a MoreReady was missed.
constexpr pa_usec_t kStarvedRetry = 100 * PA_USEC_PER_MSEC;
// An account of a stream that has not begun to flow is asked for again after this.
constexpr pa_usec_t kRecheckAccount = 50 * PA_USEC_PER_MSEC;

// The monotonic clock, as the reckoning counts it.
std::int64_t Now() { return static_cast<std::int64_t>(pa_rtclock_now()); }

void Done(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

// The threaded mainloop's lock, as a capability the analysis knows.
class CAPABILITY("mutex") MainloopMutex {
 public:
  MainloopMutex() : loop_(pa_threaded_mainloop_new()) {}
  pa_threaded_mainloop* loop() const { return loop_; }
  void Lock() ACQUIRE() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() RELEASE() { pa_threaded_mainloop_unlock(loop_); }
  // libpulse runs every callback of the mainloop with its lock held.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}
  // Lets go of the lock until the mainloop's thread signals, and holds it again.
  void Wait() REQUIRES(this) { pa_threaded_mainloop_wait(loop_); }
  void Signal() REQUIRES(this) { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  pa_threaded_mainloop* const loop_;
};

class SCOPED_CAPABILITY MainloopLock {
 public:
  explicit MainloopLock(MainloopMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MainloopLock() RELEASE() { mutex_.Unlock(); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  MainloopMutex& mutex_;
};

// How an open ended.
enum class Opened { kYes, kNoServer, kNoAnswer };

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput(const OutputFormat& format, std::string stream_name, FrameSource& source)
      : format_(format),
        stream_name_(std::move(stream_name)),
        source_(source),
        frame_bytes_(format.FrameBytes()),
        // 50 ms: what a start or a seek sends at once, before the decoder has caught up.
        start_frames_(std::max<std::size_t>(static_cast<std::size_t>(format.rate) / 20, 256)),
        reckoning_(format.rate) {}

  ~PulseAudioOutput() override {
    if (mainloop_.loop() == nullptr) return;
    {
      const MainloopLock lock(mainloop_);
      CallOffDrain();
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_.loop());
      for (const Timer* timer : {&drain_timer_, &retry_timer_, &account_timer_}) {
        if (timer->event != nullptr) api->time_free(timer->event);
      }
      if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_started_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      if (context_ != nullptr) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
    }
    pa_threaded_mainloop_stop(mainloop_.loop());  // joins its thread: no callback runs afterwards
    pa_threaded_mainloop_free(mainloop_.loop());
  }
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  Opened Open() {
    const pa_sample_spec sample_format{PulseFormat(format_.sample_type),
                                       static_cast<std::uint32_t>(format_.rate),
                                       static_cast<std::uint8_t>(format_.channels)};
    if (format_.channels <= 0 || format_.channels > static_cast<int>(PA_CHANNELS_MAX) ||
        pa_sample_spec_valid(&sample_format) == 0 || mainloop_.loop() == nullptr) {
      return Opened::kNoServer;
    }
    const MainloopLock lock(mainloop_);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pelmaro");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, kAppId);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kAppId);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_.loop()),
                                            "Pelmaro", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return Opened::kNoServer;
    pa_context_set_state_callback(context_, &PulseAudioOutput::OnContextStateChange, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Opened::kNoServer;
    }
    if (pa_threaded_mainloop_start(mainloop_.loop()) < 0) return Opened::kNoServer;
    const Opened opened = Connect(sample_format);
    api()->time_free(deadline_);
    deadline_ = nullptr;
    if (opened != Opened::kYes) return opened;
    drain_timer_.event =
        pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::OnDrainTimer, this);
    retry_timer_.event =
        pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::OnRetryTimer, this);
    account_timer_.event =
        pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::OnAccountTimer, this);
    opened_ = true;
    return opened;
  }

  std::size_t BufferFrames() const override { return start_frames_; }

  // Fill runs under the mainloop's lock only, so none runs once the flag is set under it.
  void Pause() override {
    const MainloopLock lock(mainloop_);
    if (!paused_) reckoning_.Stop(Now(), handed_);
    paused_ = true;
    start_due_ = false;
    ++generation_;
    Disarm(drain_timer_);
    Disarm(retry_timer_);
    Disarm(account_timer_);
    if (!Ready()) return;
    Done(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }

  void Resume() override {
    const MainloopLock lock(mainloop_);
    if (!paused_) return;  // the start-up's playback, taken over by the window
    paused_ = false;
    ++generation_;
    reckoning_.Start(Now());
    if (!Ready()) return;
    // A fresh start sends what is decoded without waiting for the server to ask.
    Write(handed_ == 0 ? 2 * start_frames_ * frame_bytes_ : 0);
    // Started with its first sound queued, which the server mixes in at once: sound that comes
    // to a running stream waits for the sink's next round. With nothing written yet the stream
    // starts with the first write.
    start_due_ = handed_ == 0;
    if (!start_due_) Start();
    // A sink that rewinds gave back, at the pause, what it had taken and not played.
    if (drain_ == DrainState::kTaken) AskDrain();
  }

  void Discard() override {
    const MainloopLock lock(mainloop_);
    CallOffDrain();
    ++generation_;
    if (Ready()) Done(pa_stream_flush(stream_, nullptr, nullptr));
    handed_ = 0;
    reckoning_.Reset();
    rewrite_frames_ = 0;
  }

  void WithoutFill(const std::function<void()>& change) override {
    const MainloopLock lock(mainloop_);
    change();
  }

  void MoreReady() override {
    const MainloopLock lock(mainloop_);
    Write(0);
  }

  // The server plays the last frames even when they are fewer than it waits for before it
  // starts, and tells once it has taken them all.
  void Drain() override {
    const MainloopLock lock(mainloop_);
    if (!Ready()) return;
    // A stream still waiting for its first write gets none: it runs, so that the drain ends.
    if (std::exchange(start_due_, false)) Start();
    Disarm(retry_timer_);
    if (drain_ == DrainState::kNone) AskDrain();
  }

  void SetDrainedCallback(std::function<void()> drained) override {
    const MainloopLock lock(mainloop_);
    on_drained_ = std::move(drained);
  }

  std::int64_t HandedFrames() const override {
    const MainloopLock lock(mainloop_);
    return handed_;
  }

  std::int64_t HeardFrames() const override {
    const MainloopLock lock(mainloop_);
    return reckoning_.Heard(Now(), handed_);
  }

  // Inside WithoutFill, under the lock. The next write goes back over the frames taken back, in
  // their place. Only what the sink cannot have taken yet is taken back: what it had taken by
  // the last account, and since then as much as it plays, with what it renders ahead besides.
  std::int64_t TakeBack(std::int64_t frames) override {
    mainloop_.AssertHeld();
    if (!Ready()) return 0;
    const std::int64_t now = Now();
    const std::int64_t taken =
        std::max(reckoning_.MostTaken(now, handed_), reckoning_.Heard(now, handed_));
    const std::int64_t back = std::clamp<std::int64_t>(frames, 0, handed_ - taken);
    if (back == 0) return 0;
    CallOffDrain();
    handed_ -= back;
    rewrite_frames_ += back;
    return back;
  }

  // The stream's own volume and mute on the server, which the desktop's mixer shows and sets.
  void SetVolume(double level, bool muted) override {
    const MainloopLock lock(mainloop_);
    if (!Ready()) return;
    const std::uint32_t index = pa_stream_get_index(stream_);
    pa_cvolume volume;
    pa_cvolume_set(
        &volume, static_cast<unsigned>(format_.channels),
        static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM)));
    Done(pa_context_set_sink_input_volume(context_, index, &volume, nullptr, nullptr));
    Done(pa_context_set_sink_input_mute(context_, index, muted ? 1 : 0, nullptr, nullptr));
    set_volume_ = pa_cvolume_max(&volume);
    set_muted_ = muted;
    ++volume_serial_;
  }

  // The server tells of every change of the stream; its volume and mute are asked for then, and
  // what differs from the program's own last setting is the mixer's.
  void WatchVolume(std::function<void(double level, bool muted)> changed) override {
    const MainloopLock lock(mainloop_);
    volume_changed_ = std::move(changed);
    if (!Ready() || watching_volume_) return;
    watching_volume_ = true;
    pa_context_set_subscribe_callback(context_, &PulseAudioOutput::OnServerEvent, this);
    Done(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
  }

  bool Lost() const override { return lost_.load(std::memory_order_acquire); }

  void SetLostCallback(std::function<void()> lost) override {
    const MainloopLock lock(mainloop_);
    on_lost_ = std::move(lost);
    if (lost_.load(std::memory_order_relaxed) && on_lost_) on_lost_();
  }

 private:
  // Where the drained notice stands: not asked for; asked, the server still taking; taken, to be
  // told once heard; told.
  enum class DrainState { kNone, kAsked, kTaken, kHeard };

  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(mainloop_.loop()); }

  // Under the lock, the mainloop running: waits for the server to take the context and then the
  // stream, until the deadline.
  Opened Connect(const pa_sample_spec& sample_format) REQUIRES(mainloop_) {
    deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + kOpenDeadline,
                                      &PulseAudioOutput::OnDeadline, this);
    for (pa_context_state_t state; (state = pa_context_get_state(context_)) != PA_CONTEXT_READY;) {
      if (!PA_CONTEXT_IS_GOOD(state)) return Opened::kNoServer;
      if (deadline_passed_) return Opened::kNoAnswer;
      mainloop_.Wait();
    }
    // WAVE_FORMAT_EXTENSIBLE's order, which is the order of the file's channels.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, static_cast<unsigned>(format_.channels),
                               PA_CHANNEL_MAP_WAVEEX);
    // Its media.name, which a mixer lists after the application's name.
    const char* name = stream_name_.empty() ? "Pelmaro" : stream_name_.c_str();
    stream_ = pa_stream_new(context_, name, &sample_format, &map);
    if (stream_ == nullptr) return Opened::kNoServer;
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::OnStreamStateChange, this);
    pa_stream_set_write_callback(stream_, &PulseAudioOutput::OnWritable, this);
    pa_stream_set_started_callback(stream_, &PulseAudioOutput::OnStarted, this);
    pa_stream_set_underflow_callback(stream_, &PulseAudioOutput::OnUnderflow, this);
    pa_stream_set_moved_callback(stream_, &PulseAudioOutput::OnMoved, this);
    pa_stream_set_suspended_callback(stream_, &PulseAudioOutput::OnMoved, this);
    // The server's own queue length; playback starts, and starts again after running dry, as
    // soon as 10 ms are there.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(
        std::max<std::size_t>(static_cast<std::size_t>(format_.rate) / 100, 1) * frame_bytes_);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_START_CORKED, nullptr,
                                   nullptr) < 0) {
      return Opened::kNoServer;
    }
    for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
      if (!PA_STREAM_IS_GOOD(state)) return Opened::kNoServer;
      if (deadline_passed_) return Opened::kNoAnswer;
      mainloop_.Wait();
    }
    return Opened::kYes;
  }

  static void OnDeadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*at*/,
                         void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->deadline_passed_ = true;
    output->mainloop_.Signal();
  }
  static void OnContextStateChange(pa_context* context, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) output->TellLost();
    output->mainloop_.Signal();
  }
  static void OnStreamStateChange(pa_stream* stream, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) output->TellLost();
    output->mainloop_.Signal();
  }
  static void OnWritable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->Write(0);
  }
  // The sink began to take the stream's sound, at the start or after running dry: where it
  // plays now is the next account's to tell.
  static void OnStarted(pa_stream* /*stream*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->AskAccount();
  }
  static void OnMoved(pa_stream* /*stream*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->AskAccount();
  }
  // The server ran out of the stream's sound. Unless the stream drains, more was to come: the
  // source is told, and what it has ready is written at once.
  static void OnUnderflow(pa_stream* /*stream*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->AskAccount();
    if (output->paused_ || output->drain_ != DrainState::kNone) return;
    if (!std::exchange(output->starved_, true)) output->source_.Starved();
    output->Write(0);
  }
  static void OnRetryTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                           const timeval* /*at*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->retry_timer_.at = PA_USEC_INVALID;  // a timer that went off is off
    output->Write(0);
  }
  static void OnAccountTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                             const timeval* /*at*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->account_timer_.at = PA_USEC_INVALID;
    output->AskAccount();
  }
  static void OnDrained(pa_stream* /*stream*/, int /*success*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    Done(std::exchange(output->drain_operation_, nullptr));
    if (output->drain_ != DrainState::kAsked) return;
    output->drain_ = DrainState::kTaken;
    output->AskAccount();
  }
  static void OnDrainTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                           const timeval* /*at*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->drain_timer_.at = PA_USEC_INVALID;
    output->LookAtDrain();
  }
  static void OnAccount(pa_stream* stream, int success, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->mainloop_.AssertHeld();
    output->account_asked_ = false;
    if (success != 0 && output->account_generation_ == output->generation_ && !output->paused_) {
      output->Keep(pa_stream_get_timing_info(stream));
    }
    if (std::exchange(output->account_again_, false)) output->AskAccount();
    if (output->drain_ == DrainState::kTaken) output->LookAtDrain();
  }

  // The stream plays, even with less than the server waits for before it starts.
  void Start() REQUIRES(mainloop_) {
    Done(pa_stream_cork(stream_, 0, nullptr, nullptr));
    Done(pa_stream_trigger(stream_, nullptr, nullptr));
  }

  bool Ready() const REQUIRES(mainloop_) {
    return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  // A timer is set for `at`, or none; set again only when that changes, as each setting wakes
  // the mainloop.
  struct Timer {
    pa_time_event* event = nullptr;
    pa_usec_t at = PA_USEC_INVALID;
  };
  void Arm(Timer& timer, pa_usec_t at) REQUIRES(mainloop_) {
    if (timer.event == nullptr || timer.at == at) return;
    timer.at = at;
    pa_context_rttime_restart(context_, timer.event, at);
  }
  void Disarm(Timer& timer) REQUIRES(mainloop_) { Arm(timer, PA_USEC_INVALID); }

  // Asks the server for an account of the stream; one at a time, and one more once it is back
  // when asked again meanwhile.
  void AskAccount() REQUIRES(mainloop_) {
    if (!Ready()) return;
    if (account_asked_) {
      account_again_ = true;
      return;
    }
    account_asked_ = true;
    account_generation_ = generation_;
    Done(pa_stream_update_timing_info(stream_, &PulseAudioOutput::OnAccount, this));
  }

  // An account, in the reckoning's terms: the server counts bytes from the stream's start,
  // through seeks; the reckoning counts frames from the last discard, as handed_ does.
  void Keep(const pa_timing_info* info) REQUIRES(mainloop_) {
    if (info == nullptr || info->read_index_corrupt != 0 || info->write_index_corrupt != 0) return;
    const auto frame_bytes = static_cast<std::int64_t>(frame_bytes_);
    const std::int64_t now = Now();
    StreamAccount account;
    account.at = now - static_cast<std::int64_t>(pa_timeval_age(&info->timestamp));
    // The frames taken back are the server's until the next write goes back over them.
    account.taken =
        handed_ + rewrite_frames_ - (info->write_index - info->read_index) / frame_bytes;
    account.ahead = Frames(info->sink_usec);
    account.flowing = info->playing != 0;
    account.run = std::max<std::int64_t>(info->since_underrun, 0) / frame_bytes;
    reckoning_.Take(account, now, handed_);
    // A stream that does not flow while the server holds sound of it has not started, or waits
    // to start again: the server tells of that start only after a stretch of silence, so the
    // account is asked for again before long, until it tells where the sound runs.
    if (!account.flowing && account.taken < handed_) {
      Arm(account_timer_, pa_rtclock_now() + kRecheckAccount);
    }
  }

  std::int64_t Frames(pa_usec_t usec) const {
    return static_cast<std::int64_t>(usec * static_cast<pa_usec_t>(format_.rate) / PA_USEC_PER_SEC);
  }

  void AskDrain() REQUIRES(mainloop_) {
    drain_ = DrainState::kAsked;
    drain_operation_ = pa_stream_drain(stream_, &PulseAudioOutput::OnDrained, this);
  }

  // More is handed over, or the queue changed: the notice asked for is off.
  void CallOffDrain() REQUIRES(mainloop_) {
    if (drain_operation_ != nullptr) {
      pa_operation_cancel(drain_operation_);  // its callback will not run
      pa_operation_unref(std::exchange(drain_operation_, nullptr));
    }
    drain_ = DrainState::kNone;
    Disarm(drain_timer_);
  }

  // The server has taken everything: told once the reckoning has it all heard, or the timer set
  // for when it will.
  void LookAtDrain() REQUIRES(mainloop_) {
    if (paused_ || drain_ != DrainState::kTaken) return;
    if (reckoning_.Heard(Now(), handed_) >= handed_) {
      drain_ = DrainState::kHeard;
      if (on_drained_) on_drained_();
    } else if (const std::optional<std::int64_t> due = reckoning_.HeardBy(handed_)) {
      Arm(drain_timer_, static_cast<pa_usec_t>(std::max<std::int64_t>(*due, 0)));
    } else if (!account_asked_) {
      AskAccount();  // the last tells of less than the server has taken
    }
  }

  // The server went away, or dropped the stream, after the output had opened. Told once.
  void TellLost() REQUIRES(mainloop_) {
    if (!opened_ || lost_.exchange(true, std::memory_order_acq_rel)) return;
    if (on_lost_) on_lost_();
  }

  static void OnServerEvent(pa_context* context, pa_subscription_event_type_t type,
                            std::uint32_t index, void* data) {
    auto* self = static_cast<PulseAudioOutput*>(data);
    self->mainloop_.AssertHeld();
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE ||
        !self->Ready() || index != pa_stream_get_index(self->stream_)) {
      return;
    }
    self->asked_serial_ = self->volume_serial_;
    Done(pa_context_get_sink_input_info(context, index, &PulseAudioOutput::OnStreamInfo, self));
  }
  // An answer asked for before the program's own last setting may show the one before it.
  static void OnStreamInfo(pa_context* /*context*/, const pa_sink_input_info* info, int eol,
                           void* data) {
    auto* self = static_cast<PulseAudioOutput*>(data);
    self->mainloop_.AssertHeld();
    if (eol != 0 || info == nullptr || self->asked_serial_ != self->volume_serial_) return;
    const pa_volume_t volume = pa_cvolume_max(&info->volume);
    const bool muted = info->mute != 0;
    if (volume == self->set_volume_ && muted == self->set_muted_) return;
    self->set_volume_ = volume;
    self->set_muted_ = muted;
    if (self->volume_changed_) {
      self->volume_changed_(static_cast<double>(volume) / PA_VOLUME_NORM, muted);
    }
  }

  // What the server asks for, and at least `at_least` bytes, as far as the source has frames
  // ready. Where the server wants more than the source has, it looks again before long; the
  // decoder's MoreReady normally comes first.
  void Write(std::size_t at_least) REQUIRES(mainloop_) {
    if (paused_ || !Ready()) return;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    std::size_t wanted = std::max(writable, at_least);
    bool wrote = false;
    bool short_of_sound = false;
    while (wanted >= frame_bytes_) {
      void* data = nullptr;
      std::size_t bytes = wanted;
      if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) break;
      const std::size_t frames = bytes / frame_bytes_;
      const std::size_t got =
          frames == 0 ? 0 : source_.Fill(static_cast<std::uint8_t*>(data), frames);
      if (got == 0) {
        pa_stream_cancel_write(stream_);
        short_of_sound = true;
        break;
      }
      const auto back = -rewrite_frames_ * static_cast<std::int64_t>(frame_bytes_);
      if (pa_stream_write(stream_, data, got * frame_bytes_, nullptr, back, PA_SEEK_RELATIVE) < 0) {
        break;
      }
      rewrite_frames_ = 0;
      handed_ += static_cast<std::int64_t>(got);
      wrote = true;
      if (std::exchange(start_due_, false)) Start();
      if (got < frames) {
        short_of_sound = true;
        break;
      }
      wanted -= got * frame_bytes_;
    }
    if (wrote) {
      // Sound that comes to a stream run dry may wait for the sink's next round, seconds on a
      // sink that renders ahead: the stream is started again at once.
      if (std::exchange(starved_, false)) Start();
      if (drain_ != DrainState::kNone) CallOffDrain();
      if (!reckoning_.HasAccount() || Now() - reckoning_.AccountAt() > kRefreshAccount) {
        AskAccount();
      }
    }
    if (short_of_sound && drain_ == DrainState::kNone) {
      Arm(retry_timer_, pa_rtclock_now() + kStarvedRetry);
    } else if (!short_of_sound) {
      Disarm(retry_timer_);
    }
  }

  const OutputFormat format_;
  const std::string stream_name_;
  FrameSource& source_;
  const std::size_t frame_bytes_;
  const std::size_t start_frames_;
  mutable MainloopMutex mainloop_;
  pa_context* context_ GUARDED_BY(mainloop_) = nullptr;
  pa_stream* stream_ GUARDED_BY(mainloop_) = nullptr;
  pa_time_event* deadline_ GUARDED_BY(mainloop_) = nullptr;  // while it opens
  bool deadline_passed_ GUARDED_BY(mainloop_) = false;
  bool opened_ GUARDED_BY(mainloop_) = false;  // Open succeeded
  bool paused_ GUARDED_BY(mainloop_) = true;
  bool start_due_ GUARDED_BY(mainloop_) = false;  // resumed, to start with the first write
  std::int64_t handed_ GUARDED_BY(mainloop_) = 0;
  std::int64_t rewrite_frames_ GUARDED_BY(mainloop_) = 0;  // how far back the next write goes
  HeardReckoning reckoning_ GUARDED_BY(mainloop_);
  // Counts the pauses, starts and discards: an account asked for before the last does not tell
  // of the stream now.
  std::uint64_t generation_ GUARDED_BY(mainloop_) = 0;
  std::uint64_t account_generation_ GUARDED_BY(mainloop_) = 0;
  bool account_asked_ GUARDED_BY(mainloop_) = false;  // one is on its way
  bool account_again_ GUARDED_BY(mainloop_) = false;  // and another is wanted after it
  bool starved_ GUARDED_BY(mainloop_) = false;        // ran dry with more to come: told
  Timer retry_timer_ GUARDED_BY(mainloop_);
  Timer account_timer_ GUARDED_BY(mainloop_);  // asks again for a stream not flowing yet
  DrainState drain_ GUARDED_BY(mainloop_) = DrainState::kNone;
  pa_operation* drain_operation_ GUARDED_BY(mainloop_) = nullptr;
  Timer drain_timer_ GUARDED_BY(mainloop_);
  std::function<void()> on_drained_ GUARDED_BY(mainloop_);
  std::atomic<bool> lost_{false};  // written under the lock
  std::function<void()> on_lost_ GUARDED_BY(mainloop_);
  // The volume and mute the program set last, how many settings it made, and how many it had
  // made when the server's account of them was asked for.
  pa_volume_t set_volume_ GUARDED_BY(mainloop_) = PA_VOLUME_NORM;
  bool set_muted_ GUARDED_BY(mainloop_) = false;
  std::uint64_t volume_serial_ GUARDED_BY(mainloop_) = 0;
  std::uint64_t asked_serial_ GUARDED_BY(mainloop_) = 0;
  bool watching_volume_ GUARDED_BY(mainloop_) = false;
  std::function<void(double, bool)> volume_changed_ GUARDED_BY(mainloop_);
};

}  // namespace

std::unique_ptr<AudioOutput> OpenPulseAudioOutput(const OutputFormat& format,
                                                  const std::string& stream_name,
                                                  FrameSource& source) {
  auto output = std::make_unique<PulseAudioOutput>(format, stream_name, source);
  switch (output->Open()) {
    case Opened::kYes:
      return output;
    case Opened::kNoServer:
      return nullptr;
    case Opened::kNoAnswer:
      break;
  }
  throw DeviceError(kErrCannotLoadDriver);
}

}  // namespace pelmaro
