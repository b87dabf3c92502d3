#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelmaro {

class OutputPark;

enum class SampleType { kS16, kS32, kF32 };

inline constexpr int BytesPerSample(SampleType type) { return type == SampleType::kS16 ? 2 : 4; }

struct OutputFormat {
  int rate = 0;
  int channels = 0;
  SampleType sample_type = SampleType::kS16;
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(BytesPerSample(sample_type));
  }
};

// What an output plays. Fill runs under the output's own lock, on its thread or on one that
// hands it sound: it takes no locks, does no I/O and allocates nothing.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Writes up to `frames` frames to `out` and returns how many; fewer when no more is ready.
  virtual std::size_t Fill(std::uint8_t* out, std::size_t frames) = 0;
  // Under the output's lock, as Fill: the output ran out of sound while more was to come (it
  // played silence), and it takes more once MoreReady says there is; at most once per stretch
  // of silence.
  virtual void Starved() {}
};

// The desktop's sound output, opened for one format. It starts paused. Its counts start at zero
// when it opens and again at each Discard.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;  // no Fill runs once it has returned
  // Frames it asks for at a time, at most; what is decoded ahead of a start.
  virtual std::size_t BufferFrames() const = 0;
  // From its return until Resume no Fill runs; what the output holds stays for Resume.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Paused: drops what the output holds, unheard, and counts anew.
  virtual void Discard() = 0;
  // Runs `change` while no Fill runs, the sound going on.
  virtual void WithoutFill(const std::function<void()>& change) = 0;
  // New frames may be ready for an output that took fewer than it asked for.
  virtual void MoreReady() {}
  // Nothing more is coming until the next Discard or TakeBack: what the output holds is all
  // there is. Asks for the drained notice (SetDrainedCallback), once: asking again changes
  // nothing until more is handed over or the queue changes.
  virtual void Drain() {}
  // `drained` runs on the output's thread, under its lock (it calls nothing of the output, takes
  // no lock of the player's and only wakes whoever waits), once what was handed over before
  // Drain has all been heard by the output's own account: HeardFrames() equals HandedFrames()
  // from then on. Handing over more, a Discard or a TakeBack calls the notice off; a Pause holds
  // it back until Resume. An output that tells of nothing never runs it: look at HeardFrames
  // instead.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): by value, for the outputs to keep it
  virtual void SetDrainedCallback(std::function<void()> /*drained*/) {}
  // Frames Fill has handed over, and how many of them have been heard. Each reads what the
  // output knows; neither changes it or asks its server.
  virtual std::int64_t HandedFrames() const = 0;
  virtual std::int64_t HeardFrames() const = 0;
  // Inside WithoutFill: takes back up to `frames` of the frames handed over last that have not
  // been played yet, so that the next ones Fill hands over take their place; the count of handed
  // frames goes back by as many. Returns how many; an output that cannot takes back none.
  virtual std::int64_t TakeBack(std::int64_t /*frames*/) { return 0; }
  // How loud it plays: `level` from 0 to 1 as the desktop's mixer shows it for the stream, and
  // whether it is muted. Full and not muted until set.
  virtual void SetVolume(double /*level*/, bool /*muted*/) {}
  // `changed` runs, on the output's own thread, each time the desktop's mixer sets the stream's
  // volume or mute, with the new ones. Only an output whose stream has a volume of its own on a
  // sound server calls it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): by value, for the outputs to keep it
  virtual void WatchVolume(std::function<void(double level, bool muted)> /*changed*/) {}
  // The sound server went away or the device was lost: nothing more is heard from this output,
  // whatever is asked of it, and only a new one plays again.
  virtual bool Lost() const { return false; }
  // `lost` runs once when the output is lost, on the output's thread (at once if it already is);
  // it takes no lock of the player's.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): by value, for the outputs to keep it
  virtual void SetLostCallback(std::function<void()> /*lost*/) {}
};

// A sound server lists the stream as `stream_name` (the file's name) after the program's name;
// empty leaves the output's own. An output that keeps its device between files
// (output_park.h) keeps it in `park`, and none without one; a park with an opener of its own
// opens what that opens. Throws DeviceError:
// kErrCannotLoadDriver when no output can be opened at all (a sound server that takes the
// connection and does not answer is given up after two seconds), kErrUnsupportedFormat when one
// can but not for this format.
std::unique_ptr<AudioOutput> OpenAudioOutput(const OutputFormat& format,
                                             const std::string& stream_name, FrameSource& source,
                                             OutputPark* park = nullptr);

}  // namespace pelmaro
