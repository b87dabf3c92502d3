#pragma once

#include <sndfile.h>

#include <QString>
#include <stdexcept>
#include <vector>

namespace pelmaro::test {

// A mono 16-bit PCM WAV of `length_ms` at `rate`, every sample `level`; returns its path.
inline QString WriteWav(const QString& folder, const QString& name, int length_ms, int rate = 8000,
                        short level = 0) {
  const QString path = folder + '/' + name;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  const std::vector<short> samples(static_cast<size_t>(rate) * length_ms / 1000, level);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return path;
}

}  // namespace pelmaro::test
