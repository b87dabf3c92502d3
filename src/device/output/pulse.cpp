// The audio output straight to a PulseAudio server, or to PipeWire's PulseAudio service. The
// server keeps a long queue (its default, two seconds, as paplay has), so the player wakes a few
// times a second; a seek drops the queue unheard. The position comes from the server's own
// account of the stream, asked for as the position is read and, while nobody reads it, along with
// each write, which the server's requests bring anyway: libpulse's own timing updates would wake
// the output nearly twice as often. Between two accounts the sink plays on at the clock's pace.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "device/output/backends.h"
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

// An account of the stream older than this is asked for again as the position is read.
constexpr pa_usec_t kFreshAccount = 100 * PA_USEC_PER_MSEC;

// How long after `then` `now` is; none when it is not after.
pa_usec_t Since(const timeval& then, const timeval& now) {
  return pa_timeval_cmp(&now, &then) > 0 ? pa_timeval_diff(&now, &then) : 0;
}

void Done(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput(const OutputFormat& format, std::string stream_name, FrameSource& source)
      : format_(format),
        stream_name_(std::move(stream_name)),
        source_(source),
        frame_bytes_(format.FrameBytes()),
        // 50 ms: what a start or a seek sends at once, before the decoder has caught up.
        start_frames_(std::max<std::size_t>(static_cast<std::size_t>(format.rate) / 20, 256)) {}

  ~PulseAudioOutput() override {
    if (loop_ == nullptr) return;
    {
      const MainloopLock lock(loop_);
      if (drain_ != nullptr) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
      }
      if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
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
    pa_threaded_mainloop_stop(loop_);  // joins its thread: no callback runs afterwards
    pa_threaded_mainloop_free(loop_);
  }
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  // False when no server answers or it takes no stream of this format.
  bool Open() {
    const pa_sample_spec sample_format{PulseFormat(format_.sample_type),
                                       static_cast<std::uint32_t>(format_.rate),
                                       static_cast<std::uint8_t>(format_.channels)};
    if (format_.channels <= 0 || format_.channels > static_cast<int>(PA_CHANNELS_MAX) ||
        pa_sample_spec_valid(&sample_format) == 0) {
      return false;
    }
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pelmaro");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, kAppId);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kAppId);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Pelmaro", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(context_, &PulseAudioOutput::OnContextStateChange, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;

    const MainloopLock lock(loop_);
    for (pa_context_state_t state; (state = pa_context_get_state(context_)) != PA_CONTEXT_READY;) {
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    // WAVE_FORMAT_EXTENSIBLE's order, which is the order of the file's channels.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, static_cast<unsigned>(format_.channels),
                               PA_CHANNEL_MAP_WAVEEX);
    // Its media.name, which a mixer lists after the application's name.
    const char* name = stream_name_.empty() ? "Pelmaro" : stream_name_.c_str();
    stream_ = pa_stream_new(context_, name, &sample_format, &map);
    if (stream_ == nullptr) return false;
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::OnStreamStateChange, this);
    pa_stream_set_write_callback(stream_, &PulseAudioOutput::OnWritable, this);
    pa_stream_set_latency_update_callback(stream_, &PulseAudioOutput::OnAccount, this);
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
      return false;
    }
    for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    opened_ = true;
    return true;
  }

  std::size_t BufferFrames() const override { return start_frames_; }

  // Fill runs under the mainloop's lock only, so none runs once the flag is set under it.
  void Pause() override {
    const MainloopLock lock(loop_);
    if (!paused_) UpdateHeard();  // what was heard until now stays while paused
    paused_ = true;
    start_due_ = false;
    Changed();
    if (!Ready()) return;
    Done(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }

  void Resume() override {
    const MainloopLock lock(loop_);
    paused_ = false;
    Changed();
    resumed_at_ = pa_rtclock_now();
    resumed_heard_ = heard_;
    if (!Ready()) return;
    // A fresh start sends what is decoded without waiting for the server to ask.
    Write(handed_.load(std::memory_order_relaxed) == 0 ? 2 * start_frames_ * frame_bytes_ : 0);
    // Started with its first sound queued, which the server mixes in at once: sound that comes
    // to a running stream waits for the sink's next round. With nothing written yet the stream
    // starts with the first write.
    start_due_ = handed_.load(std::memory_order_relaxed) == 0;
    if (!start_due_) Start();
  }

  void Discard() override {
    const MainloopLock lock(loop_);
    if (drain_ != nullptr) {
      pa_operation_cancel(drain_);  // its callback will not run
      pa_operation_unref(drain_);
      drain_ = nullptr;
    }
    Changed();
    if (Ready()) Done(pa_stream_flush(stream_, nullptr, nullptr));
    handed_.store(0, std::memory_order_release);
    heard_ = 0;
    rewrite_frames_ = 0;
  }

  void WithoutFill(const std::function<void()>& change) override {
    const MainloopLock lock(loop_);
    change();
  }

  void MoreReady() override {
    const MainloopLock lock(loop_);
    Write(0);
  }

  // Nothing more is written until the next Discard: the server plays the last frames even when
  // they are fewer than it waits for before it starts.
  void Drain() override {
    const MainloopLock lock(loop_);
    // A stream still waiting for its first write gets none: it runs, so that the drain ends.
    if (Ready() && std::exchange(start_due_, false)) Start();
    if (drain_ == nullptr && Ready()) {
      drain_ = pa_stream_drain(stream_, &PulseAudioOutput::OnDrained, this);
    }
  }

  std::int64_t HandedFrames() const override { return handed_.load(std::memory_order_acquire); }

  // Inside WithoutFill, under the lock. The next write goes back over the frames taken back, in
  // their place. Only what the server has not read yet is taken back: what it held at its last
  // account, less what it can have read since, at its rate and with its sink's latency ahead.
  std::int64_t TakeBack(std::int64_t frames) override {
    const pa_timing_info* timing = Ready() ? pa_stream_get_timing_info(stream_) : nullptr;
    if (timing == nullptr || timing->read_index_corrupt != 0 || timing->write_index_corrupt != 0) {
      return 0;
    }
    const auto frame_bytes = static_cast<std::int64_t>(frame_bytes_);
    std::int64_t unread = (timing->write_index - timing->read_index) / frame_bytes;
    if (timing->playing != 0) {
      const pa_usec_t since = pa_timeval_age(&timing->timestamp) + timing->sink_usec;
      unread -=
          static_cast<std::int64_t>(since * static_cast<pa_usec_t>(format_.rate) / PA_USEC_PER_SEC);
    }
    const std::int64_t handed = handed_.load(std::memory_order_relaxed);
    const std::int64_t back =
        std::clamp<std::int64_t>(std::min(frames, unread), 0, handed - heard_);
    handed_.store(handed - back, std::memory_order_release);
    rewrite_frames_ += back;
    return back;
  }

  // The stream's own volume and mute on the server, which the desktop's mixer shows and sets.
  void SetVolume(double level, bool muted) override {
    const MainloopLock lock(loop_);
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
    const MainloopLock lock(loop_);
    volume_changed_ = std::move(changed);
    if (!Ready() || watching_volume_) return;
    watching_volume_ = true;
    pa_context_set_subscribe_callback(context_, &PulseAudioOutput::OnServerEvent, this);
    Done(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
  }

  std::int64_t HeardFrames() const override {
    const MainloopLock lock(loop_);
    if (!paused_) UpdateHeard();
    return heard_;
  }

  bool Lost() const override { return lost_.load(std::memory_order_acquire); }

  void SetLostCallback(std::function<void()> lost) override {
    const MainloopLock lock(loop_);
    on_lost_ = std::move(lost);
    if (lost_.load(std::memory_order_relaxed) && on_lost_) on_lost_();
  }

 private:
  static void OnContextStateChange(pa_context* context, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) output->TellLost();
    pa_threaded_mainloop_signal(output->loop_, 0);
  }
  static void OnStreamStateChange(pa_stream* stream, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) output->TellLost();
    pa_threaded_mainloop_signal(output->loop_, 0);
  }
  static void OnWritable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
    static_cast<PulseAudioOutput*>(self)->Write(0);
  }
  static void OnAccountDone(pa_stream* /*stream*/, int /*success*/, void* self) {
    static_cast<PulseAudioOutput*>(self)->account_asked_ = false;
  }
  static void OnDrained(pa_stream* /*stream*/, int /*success*/, void* data) {
    auto* self = static_cast<PulseAudioOutput*>(data);
    pa_operation_unref(self->drain_);
    self->drain_ = nullptr;
  }

  // Under the lock: the stream plays, even with less than the server waits for before it starts.
  void Start() {
    Done(pa_stream_cork(stream_, 0, nullptr, nullptr));
    Done(pa_stream_trigger(stream_, nullptr, nullptr));
  }

  bool Ready() const {
    return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  // Under the lock, as every callback of the mainloop.
  static void OnServerEvent(pa_context* context, pa_subscription_event_type_t type,
                            std::uint32_t index, void* data) {
    auto* self = static_cast<PulseAudioOutput*>(data);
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

  // Under the lock, on the mainloop's thread: the server went away, or dropped the stream, after
  // the output had opened. Told once.
  void TellLost() {
    if (!opened_ || lost_.exchange(true, std::memory_order_acq_rel)) return;
    if (on_lost_) on_lost_();
  }

  // Under the lock: a pause, a start or a discard was asked for; an account the server made
  // before it does not tell of what plays after it.
  void Changed() {
    pa_gettimeofday(&changed_at_);
    kept_current_ = false;
  }

  // Under the lock: whether the server made `info` since the last change, with both its indexes
  // known.
  bool Current(const pa_timing_info* info) const {
    return info != nullptr && info->read_index_corrupt == 0 && info->write_index_corrupt == 0 &&
           pa_timeval_cmp(&info->timestamp, &changed_at_) > 0;
  }

  // Under the lock, on the mainloop's thread, after each account of the server.
  static void OnAccount(pa_stream* stream, void* self) {
    static_cast<PulseAudioOutput*>(self)->Keep(pa_stream_get_timing_info(stream));
  }

  // Under the lock: an account tells what had played when it was made: what the server had
  // taken less what its sink still held. It is kept unless it tells of less than the one kept,
  // gone on at the clock's pace: a sink that renders ahead, as a null sink does, counts in what
  // it holds the silence it renders past the stream's end, so that once the server has taken
  // everything its accounts tell of seconds still to play that have played.
  void Keep(const pa_timing_info* info) const {
    if (!Current(info)) return;
    const std::int64_t played = info->read_index - Bytes(info->sink_usec);
    if (kept_current_ && played < kept_played_ + Bytes(Since(kept_at_, info->timestamp))) return;
    kept_at_ = info->timestamp;
    kept_played_ = played;
    kept_current_ = true;
  }

  // Under the lock: heard_ by the server's accounts since the last change: what the account kept
  // had played, and since then the sink has gone on at the clock's pace; up to what the server
  // has taken by its latest account, or while it is still taking, up to everything written. A
  // sink that renders ahead may take seconds of the stream at once, which its accounts then
  // tell of as played: the position never runs faster than the clock since the last start. A
  // paused stream stands where it was heard when it paused. Never back.
  void UpdateHeard() const {
    if (!Ready() || paused_) return;
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    timeval now{};
    pa_gettimeofday(&now);
    AskAccountUnlessFresh(info, now);
    if (!Current(info)) return;
    Keep(info);
    const std::int64_t played = std::min(kept_played_ + Bytes(Since(kept_at_, now)),
                                         info->playing != 0 ? info->write_index : info->read_index);
    const std::int64_t unheard = std::max<std::int64_t>(info->write_index - played, 0) /
                                 static_cast<std::int64_t>(frame_bytes_);
    // A little generous, for a sink whose clock runs fast.
    const pa_usec_t running = pa_rtclock_now() - resumed_at_;
    const std::int64_t most =
        resumed_heard_ + Bytes(running + running / 100 + 20 * PA_USEC_PER_MSEC) /
                             static_cast<std::int64_t>(frame_bytes_);
    const std::int64_t handed = handed_.load(std::memory_order_relaxed);
    heard_ = std::max(heard_, std::min({handed - unheard, most, handed}));
  }

  // Under the lock: asks the server for a new account unless the last one, `info`, is current
  // and younger than kFreshAccount at `now`, or one is on its way already.
  void AskAccountUnlessFresh(const pa_timing_info* info, const timeval& now) const {
    if (account_asked_ || (Current(info) && Since(info->timestamp, now) <= kFreshAccount)) return;
    account_asked_ = true;
    Done(pa_stream_update_timing_info(stream_, &PulseAudioOutput::OnAccountDone,
                                      const_cast<PulseAudioOutput*>(this)));
  }

  // Bytes of the stream that play in `usec`, whole frames.
  std::int64_t Bytes(pa_usec_t usec) const {
    const auto frames =
        static_cast<std::int64_t>(usec * static_cast<pa_usec_t>(format_.rate) / PA_USEC_PER_SEC);
    return frames * static_cast<std::int64_t>(frame_bytes_);
  }

  // Under the lock: what the server asks for, and at least `at_least` bytes, as far as the
  // source has frames ready; and an account of the stream, unless a reading of the position
  // asked for one lately. The server's accounts of a sink that renders ahead tell of too much
  // played in the first seconds and of too little once it has taken everything; those made
  // between them, at each write, are the ones Keep holds on to.
  void Write(std::size_t at_least) {
    if (paused_ || !Ready()) return;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    std::size_t wanted = std::max(writable, at_least);
    if (wanted >= frame_bytes_) {
      timeval now{};
      pa_gettimeofday(&now);
      AskAccountUnlessFresh(pa_stream_get_timing_info(stream_), now);
    }
    while (wanted >= frame_bytes_) {
      void* data = nullptr;
      std::size_t bytes = wanted;
      if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) return;
      const std::size_t frames = bytes / frame_bytes_;
      const std::size_t got =
          frames == 0 ? 0 : source_.Fill(static_cast<std::uint8_t*>(data), frames);
      if (got == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      const auto back = -rewrite_frames_ * static_cast<std::int64_t>(frame_bytes_);
      if (pa_stream_write(stream_, data, got * frame_bytes_, nullptr, back, PA_SEEK_RELATIVE) < 0) {
        return;
      }
      rewrite_frames_ = 0;
      handed_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_release);
      if (std::exchange(start_due_, false)) Start();
      if (got < frames) return;
      wanted -= got * frame_bytes_;
    }
  }

  OutputFormat format_;
  std::string stream_name_;
  FrameSource& source_;
  std::size_t frame_bytes_;
  std::size_t start_frames_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool opened_ = false;                  // Open succeeded
  bool paused_ = true;                   // under the lock
  bool start_due_ = false;               // under the lock: resumed, to start with the first write
  std::atomic<std::int64_t> handed_{0};  // written under the lock
  mutable std::int64_t heard_ = 0;       // under the lock
  std::int64_t rewrite_frames_ = 0;      // under the lock: how far back the next write goes
  pa_operation* drain_ = nullptr;        // under the lock
  timeval changed_at_{};                 // under the lock: the last pause, start or discard
  pa_usec_t resumed_at_ = 0;             // under the lock: the last start, and heard_ then
  std::int64_t resumed_heard_ = 0;
  mutable bool account_asked_ = false;  // under the lock: a fresh account is on its way
  // Under the lock: the account kept since the last change, when it was made and what had
  // played by then, in bytes of the stream.
  mutable bool kept_current_ = false;
  mutable timeval kept_at_{};
  mutable std::int64_t kept_played_ = 0;
  std::atomic<bool> lost_{false};  // written under the lock
  std::function<void()> on_lost_;  // under the lock
  // Under the lock: the volume and mute the program set last, how many settings it made, and how
  // many it had made when the server's account of them was asked for.
  pa_volume_t set_volume_ = PA_VOLUME_NORM;
  bool set_muted_ = false;
  std::uint64_t volume_serial_ = 0;
  std::uint64_t asked_serial_ = 0;
  bool watching_volume_ = false;
  std::function<void(double, bool)> volume_changed_;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenPulseAudioOutput(const OutputFormat& format,
                                                  const std::string& stream_name,
                                                  FrameSource& source) {
  auto output = std::make_unique<PulseAudioOutput>(format, stream_name, source);
  if (!output->Open()) return nullptr;
  return output;
}

}  // namespace pelmaro
