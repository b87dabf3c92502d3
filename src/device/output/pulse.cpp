// The audio output straight to a PulseAudio server, or to PipeWire's PulseAudio service. The
// server keeps a long queue (its default, two seconds, as paplay has), so the player wakes a few
// times a second; a seek drops the queue unheard, and the position comes from the server's own
// account of what it has played. That account is asked for only while somebody reads the
// position, so a player nobody watches wakes no more often than the server asks for sound.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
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

// After a start, a pause or a seek the server's account is asked for after 10 ms, and then at
// twice the wait each time up to 1.5 s, as libpulse's own automatic updates do, so that the
// interpolation between two accounts settles quickly.
constexpr pa_usec_t kFirstTimingWait = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLongestTimingWait = 1500 * PA_USEC_PER_MSEC;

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
      if (timing_event_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timing_event_);
      if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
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
    pa_context_set_state_callback(context_, &PulseAudioOutput::OnStateChange, this);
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
    // The server's own queue length; playback starts, and starts again after running dry, as
    // soon as 10 ms are there.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(
        std::max<std::size_t>(static_cast<std::size_t>(format_.rate) / 100, 1) * frame_bytes_);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
      return false;
    }
    for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    timing_event_ =
        pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::OnTimingDue, this);
    return timing_event_ != nullptr;
  }

  std::size_t BufferFrames() const override { return start_frames_; }

  // Fill runs under the mainloop's lock only, so none runs once the flag is set under it.
  void Pause() override {
    const MainloopLock lock(loop_);
    paused_ = true;
    if (!Ready()) return;
    Done(pa_stream_cork(stream_, 1, nullptr, nullptr));
    AskTiming(true);
  }

  void Resume() override {
    const MainloopLock lock(loop_);
    paused_ = false;
    if (!Ready()) return;
    // A fresh start sends what is decoded without waiting for the server to ask.
    Write(handed_.load(std::memory_order_relaxed) == 0 ? 2 * start_frames_ * frame_bytes_ : 0);
    Done(pa_stream_cork(stream_, 0, nullptr, nullptr));
    Done(pa_stream_trigger(stream_, nullptr, nullptr));
    AskTiming(true);
  }

  void Discard() override {
    const MainloopLock lock(loop_);
    if (drain_ != nullptr) {
      pa_operation_cancel(drain_);  // its callback will not run
      pa_operation_unref(drain_);
      drain_ = nullptr;
    }
    // A discard comes between a Pause and a Resume, which both ask for the server's account.
    if (Ready()) Done(pa_stream_flush(stream_, nullptr, nullptr));
    handed_.store(0, std::memory_order_release);
    heard_ = 0;
    rewrite_frames_ = 0;
    drained_ = false;
  }

  void WithoutFill(const std::function<void()>& change) override {
    const MainloopLock lock(loop_);
    change();
  }

  void MoreReady() override {
    const MainloopLock lock(loop_);
    Write(0);
  }

  // The server's latency never falls below its sink's, so only the server can tell that the
  // last frame has gone out.
  void Drain() override {
    const MainloopLock lock(loop_);
    if (drain_ == nullptr && !drained_ && Ready()) {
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
    pa_cvolume_set(&volume, static_cast<unsigned>(format_.channels),
                   static_cast<pa_volume_t>(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM + 0.5));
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

  // What was handed over less what the server says is still to be played, its own buffer
  // included; never back, as the server's account is smoothed between its reports.
  std::int64_t HeardFrames() const override {
    const MainloopLock lock(loop_);
    if (drained_) heard_ = handed_.load(std::memory_order_relaxed);
    if (drained_ || !Ready()) return heard_;
    position_read_ = true;
    if (!timing_due_) AskTiming(false);
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
      const std::int64_t handed = handed_.load(std::memory_order_relaxed);
      const auto queued =
          negative != 0 ? 0
                        : static_cast<std::int64_t>(latency * static_cast<pa_usec_t>(format_.rate) /
                                                    PA_USEC_PER_SEC);
      heard_ = std::clamp<std::int64_t>(handed - queued, heard_, handed);
    }
    return heard_;
  }

 private:
  static void OnStateChange(pa_context* /*context*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioOutput*>(self)->loop_, 0);
  }
  static void OnStreamStateChange(pa_stream* /*stream*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioOutput*>(self)->loop_, 0);
  }
  static void OnWritable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
    static_cast<PulseAudioOutput*>(self)->Write(0);
  }
  static void OnTimingDue(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                          const struct timeval* /*when*/, void* self) {
    auto* output = static_cast<PulseAudioOutput*>(self);
    output->timing_due_ = false;
    // Settling after a start, or somebody read the position since the last account.
    if (output->timing_wait_ < kLongestTimingWait || output->position_read_) {
      output->AskTiming(false);
    }
  }
  static void OnDrained(pa_stream* /*stream*/, int success, void* data) {
    auto* self = static_cast<PulseAudioOutput*>(data);
    pa_operation_unref(self->drain_);
    self->drain_ = nullptr;
    self->drained_ = success != 0;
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

  // Under the lock: asks the server for its account of the stream, and sets when to ask next;
  // `settle` starts again from the shortest wait.
  void AskTiming(bool settle) const {
    if (!Ready()) return;
    if (settle) timing_wait_ = kFirstTimingWait;
    Done(pa_stream_update_timing_info(stream_, nullptr, nullptr));
    position_read_ = false;
    pa_context_rttime_restart(context_, timing_event_, pa_rtclock_now() + timing_wait_);
    timing_due_ = true;
    timing_wait_ = std::min(2 * timing_wait_, kLongestTimingWait);
  }

  // Under the lock: what the server asks for, and at least `at_least` bytes, as far as the
  // source has frames ready.
  void Write(std::size_t at_least) {
    if (paused_ || !Ready()) return;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    std::size_t wanted = std::max(writable, at_least);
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
      drained_ = false;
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
  bool paused_ = true;                     // under the lock
  std::atomic<std::int64_t> handed_{0};    // written under the lock
  mutable std::int64_t heard_ = 0;         // under the lock
  std::int64_t rewrite_frames_ = 0;        // under the lock: how far back the next write goes
  pa_operation* drain_ = nullptr;          // under the lock
  bool drained_ = false;                   // under the lock: all that was handed over has played
  pa_time_event* timing_event_ = nullptr;  // when to ask for the server's account next
  // Under the lock: the wait before the next account, whether one is due, and whether somebody
  // read the position since the last.
  mutable pa_usec_t timing_wait_ = kFirstTimingWait;
  mutable bool timing_due_ = false;
  mutable bool position_read_ = false;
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
