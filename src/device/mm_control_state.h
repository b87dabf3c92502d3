#pragma once

// What every MMControl keeps, whatever plays its sound: the properties, and the commands its
// implementation carries out. Each implementation's Impl derives from it. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/mm_control.h"

namespace pelmaro {

struct MMControlState {
  MMControlState(MMControl& owner, UiLoop& ui_loop) : self(owner), loop(ui_loop) {}
  virtual ~MMControlState() = default;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;

  MMControl& self;
  UiLoop& loop;
  std::string device_type;
  bool wait = false;
  std::string file_name;
  int time_format = 0;
  std::optional<std::int32_t> from_ms;  // until the next "Play"
  int update_interval_ms = 0;
  std::unique_ptr<UiTimer> status_timer;
};

}  // namespace pelmaro
