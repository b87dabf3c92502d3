#pragma once

// What a platform's engine gives the MMControl: the commands, carried out on its own sound path,
// and the properties that every engine keeps alike, which the shared part of the MMControl
// (mm_control.cpp) reads and writes. Each engine's MMControl::Impl derives from it: the libsndfile
// engine (sndfile/engine.cpp) or the MCI one (mci/engine.cpp). UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/file_info.h"
#include "device/mm_control.h"

namespace pelmaro {

// The clear English text of one of the numbers only the platform's engine gives; nullptr for any
// other. DeviceOwnErrorText adds those every engine shares.
const char* EngineOwnErrorText(int number);

struct DeviceEngine {
  DeviceEngine(MMControl& owner, UiLoop& ui_loop) : self(owner), loop(ui_loop) {}
  virtual ~DeviceEngine() = default;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void ApplyLoop() = 0;    // `looping` changed
  virtual void ApplyNext() = 0;    // `next_file_name` changed
  virtual void ApplyVolume() = 0;  // `volume` changed

  MMControl& self;
  UiLoop& loop;
  std::string device_type;
  bool wait = false;
  std::string file_name;
  std::string next_file_name;
  int time_format = 0;
  std::optional<std::int32_t> from_ms;  // until the next "Play"
  int update_interval_ms = 0;
  bool status_held = false;
  std::unique_ptr<UiTimer> status_timer;
  FileInfo info;  // of the open file; empty while none is
  bool looping = false;
  Volume volume;
};

}  // namespace pelmaro
