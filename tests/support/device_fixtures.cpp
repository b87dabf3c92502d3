/*
 * Builds the audio files that playback tests feed in, and turns raw output back into frame
 * numbers. The counting and numbered writers store in each sample which frame it is, and since no
 * such number is encoded as silence, the matching readers can drop zeros and report which frames
 * were heard and in what order. The run lists they return use half-open ranges. The stalling input
 * wraps another input and holds a read back on a mutex and condition variable shared with the test
 * thread. Writers throw when the target cannot be opened.
 */
#include "support/device_fixtures.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/fixtures.h"

namespace pelmaro::test {

namespace {

// Must run before the first samples are written, because libsndfile puts the loop into the header
// that precedes them. The low key and velocity bounds stay zero from the initializer, so with 127
// as the high bounds the instrument covers the full MIDI range.
void SetLoop(SNDFILE* file, const std::pair<std::uint32_t, std::uint32_t>& loop) {
  SF_INSTRUMENT instrument{};
  instrument.basenote = 60;
  instrument.velocity_hi = 127;
  instrument.key_hi = 127;
  instrument.loop_count = 1;
  instrument.loops[0] = {SF_LOOP_FORWARD, loop.first, loop.second, 0};
  sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
}

}  // namespace

void WriteSignal(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                 std::optional<std::pair<std::uint32_t, std::uint32_t>> loop) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  if (loop) SetLoop(file, *loop);
  std::vector<int> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      // A saw of its own per channel, never near zero, with low bits that change every frame.
      const int level = 4000 + static_cast<int>((f * 37 + c * 2100) % 16000);
      const int sign = (f + c) % 2 == 0 ? 1 : -1;
      // The level stays within 4000 to 19999, so the largest magnitude is 19999 * 65536 + 65535 =
      // 1310719999, which fits an int. Frame 0 of channel 1, for instance, gets level 6100 and a
      // negative sign.
      samples[static_cast<std::size_t>(f * channels + c)] =
          sign * (level * 65536 + static_cast<int>(f % 65536));
    }
  }
  sf_writef_int(file, samples.data(), frames);
  sf_close(file);
}

void WriteCountingWithChunks(const std::string& path, int rate, int frames,
                             const WavChunks& chunks) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (chunks.peak ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  // Set either way, since libsndfile adds a PEAK chunk to float files by default. Like the other
  // chunk commands below, it has to precede the first write.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, chunks.peak ? SF_TRUE : SF_FALSE);
  if (chunks.broadcast) {
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Kick, dry");
    std::strcpy(bext.originator, "Pelmaro tests");
    // These two fields are exactly 10 and 8 characters wide and carry no terminator, so a strcpy
    // would write one byte too many.
    std::memcpy(bext.origination_date, "2024-05-17", 10);
    std::memcpy(bext.origination_time, "09:30:00", 8);
    sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
  }
  if (!chunks.cues.empty()) {
    SF_CUES cues{};
    // SF_CUES has 100 fixed slots, which is the most a caller may ask for.
    cues.cue_count = static_cast<std::uint32_t>(chunks.cues.size());
    for (std::size_t i = 0; i < chunks.cues.size(); ++i) {
      SF_CUE_POINT& cue = cues.cue_points[i];
      cue.indx = static_cast<std::int32_t>(i + 1);
      cue.position = chunks.cues[i];
      cue.fcc_chunk = 0x61746164;  // "data"
      cue.sample_offset = chunks.cues[i];
    }
    sf_command(file, SFC_SET_CUE, &cues, sizeof cues);
  }
  if (chunks.loop) SetLoop(file, *chunks.loop);
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) samples[static_cast<std::size_t>(f)] = (1000 + f) / 32768.0f;
  // Float samples scaled back to the same 16-bit counts when read as shorts.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

void WriteNumbered(const std::string& path, int rate, std::int64_t frames, std::int64_t first,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> loop) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  if (loop) SetLoop(file, *loop);
  std::vector<short> samples;
  samples.reserve(static_cast<std::size_t>(frames) * 2);
  // Both channels start at 1, so a numbered frame is never all zero. Number 65000 becomes left
  // 5001 and right 3. The right sample stays within 16 bits for numbers below 983010000.
  for (std::int64_t n = first; n < first + frames; ++n) {
    samples.push_back(static_cast<short>(1 + n % 30000));
    samples.push_back(static_cast<short>(1 + n / 30000));
  }
  sf_writef_short(file, samples.data(), frames);
  sf_close(file);
}

// Reverses WriteNumbered: left 5001 and right 3 give (3 - 1) * 30000 + 5000 = 65000. Positions
// count the skipped silence too, so gaps can be measured, and an incomplete frame at the end is
// ignored.
std::vector<NumberedFrame> NumberedFrames(const std::vector<std::uint8_t>& heard) {
  std::vector<NumberedFrame> frames;
  for (std::size_t at = 0; at + 4 <= heard.size(); at += 4) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::memcpy(&left, &heard[at], 2);
    std::memcpy(&right, &heard[at + 2], 2);
    if (left == 0 && right == 0) continue;
    frames.push_back(
        {static_cast<std::int64_t>(at / 4), std::int64_t{right - 1} * 30000 + (left - 1)});
  }
  return frames;
}

FrameRuns NumberedRuns(const std::vector<NumberedFrame>& frames) {
  FrameRuns runs;
  for (const NumberedFrame& frame : frames) {
    const auto number = static_cast<int>(frame.number);
    // The end of a run is exclusive, so it equals the next number expected: 5, 6, 7, 20 give {5,
    // 8} and {20, 21}. A repeated number starts a new run, while silence between consecutive
    // numbers does not, as positions are not looked at.
    if (!runs.empty() && runs.back().second == number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(number, number + 1);
    }
  }
  return runs;
}

// Frames up to 31768 keep 1000 + f within a short; beyond that the samples no longer name their
// frames.
void WriteCounting(const std::string& path, int rate, int frames) {
  std::vector<short> samples(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f)
    samples[static_cast<std::size_t>(f)] = static_cast<short>(1000 + f);
  WritePcm16(path, rate, 1, samples);
}

std::vector<std::uint8_t> Decode(const std::string& path, SampleType type) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  const std::size_t frame_bytes =
      static_cast<std::size_t>(info.channels) * static_cast<std::size_t>(BytesPerSample(type));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.frames) * frame_bytes);
  sf_count_t got = 0;
  switch (type) {
    case SampleType::kS16:
      got = sf_readf_short(file, reinterpret_cast<short*>(bytes.data()), info.frames);
      break;
    case SampleType::kS32:
      got = sf_readf_int(file, reinterpret_cast<int*>(bytes.data()), info.frames);
      break;
    case SampleType::kF32:
      got = sf_readf_float(file, reinterpret_cast<float*>(bytes.data()), info.frames);
      break;
  }
  sf_close(file);
  // The buffer was sized from the frame count in the header; this drops whatever did not decode.
  bytes.resize(static_cast<std::size_t>(got) * frame_bytes);
  return bytes;
}

namespace {

// Least significant byte first, as RIFF fields need: 0x0102 in two bytes gives 02 01.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A byte at a time: GCC's overflow warning misreads an insert into the empty vector.
void Put(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

// libsndfile would write every byte of the data; the header is written here so the data can stay
// a hole in the file.
void WriteSparseRf64(const std::string& path, int rate, int channels, std::int64_t frames,
                     int tail_frames) {
  const int block = 2 * channels;
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * block;
  std::vector<std::uint8_t> header;
  Put(header, "RF64");
  // All ones here and in the data chunk's size tell a reader to take the 64-bit sizes from ds64.
  Put(header, 0xFFFFFFFF, 4);
  Put(header, "WAVE");
  Put(header, "ds64");
  Put(header, 28, 4);
  // The header is 80 bytes long, so 72 of them follow the first eight. Adding a field to it
  // changes this number.
  Put(header, 72 + data_bytes, 8);  // everything after the first eight bytes
  Put(header, data_bytes, 8);
  Put(header, static_cast<std::uint64_t>(frames), 8);
  Put(header, 0, 4);
  Put(header, "fmt ");
  Put(header, 16, 4);
  Put(header, 1, 2);  // PCM
  Put(header, static_cast<std::uint64_t>(channels), 2);
  Put(header, static_cast<std::uint64_t>(rate), 4);
  Put(header, static_cast<std::uint64_t>(rate) * block, 4);
  Put(header, static_cast<std::uint64_t>(block), 2);
  Put(header, 16, 2);
  Put(header, "data");
  Put(header, 0xFFFFFFFF, 4);

  std::vector<std::uint8_t> tail;
  for (int f = 0; f < tail_frames; ++f) {
    for (int c = 0; c < channels; ++c) Put(tail, static_cast<std::uint64_t>(1000 + f), 2);
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const auto end = static_cast<off_t>(header.size() + data_bytes);
  // The steps run in this order and stop at the first failure. Extending the file leaves the hole,
  // which reads as zeros, and the tail then lands at its very end: 1000 stereo frames make 4080
  // bytes, and a tail of 10 starts at 4040. The tail may not be longer than the data, or it would
  // overwrite the header. The result is kept so that the descriptor is closed before throwing.
  const bool ok =
      pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
      ftruncate(fd, end) == 0 &&
      pwrite(fd, tail.data(), tail.size(), end - static_cast<off_t>(tail.size())) ==
          static_cast<ssize_t>(tail.size());
  close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

StallingInput::StallingInput(FrameInput& file, std::int64_t stall_frame,
                             std::chrono::milliseconds longest)
    : file_(file), stall_frame_(stall_frame), longest_(longest) {}

std::size_t StallingInput::ReadAt(std::int64_t frame, std::uint8_t* out, std::size_t frames) {
  // The end of the read is exclusive: with a stall at frame 100, 50 frames from 50 pass and 50
  // frames from 51 wait.
  if (frame + static_cast<std::int64_t>(frames) > stall_frame_) {
    std::unique_lock lock(mutex_);
    if (!done_) {
      stalled_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, so the test can query and release meanwhile. Running out of
      // time also sets done_ below, so later reads go straight through.
      changed_.wait_for(lock, longest_, [&] { return done_; });
      stalled_ = false;
      done_ = true;
    }
  }
  return file_.ReadAt(frame, out, frames);
}

// Sees only a stall still in progress; one that ended before this call is not reported.
bool StallingInput::WaitUntilStalled() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stalled_; });
}

bool StallingInput::Stalled() const {
  const std::lock_guard lock(mutex_);
  return stalled_;
}

void StallingInput::Release() {
  {
    // Changing done_ under the mutex keeps a reader from missing the wake-up between checking it
    // and going to sleep.
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Needs at least one channel, since the loop advances by the frame size. Mono samples 1000, 1001,
// 0, 1002, 1500 give {0, 3} and {500, 501}: the silence does not split the first run.
FrameRuns CountedRuns(const std::vector<std::uint8_t>& heard, int channels) {
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(channels);
  FrameRuns runs;
  for (std::size_t i = 0; i + frame_bytes <= heard.size(); i += frame_bytes) {
    std::int16_t sample = 0;
    std::memcpy(&sample, &heard[i], 2);
    if (sample == 0) continue;
    const int frame = sample - 1000;
    if (!runs.empty() && runs.back().second == frame) {
      ++runs.back().second;
    } else {
      runs.emplace_back(frame, frame + 1);
    }
  }
  return runs;
}

}  // namespace pelmaro::test
