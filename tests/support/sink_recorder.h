#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelmaro::test {

// parec on a sink's monitor of the tests' sound server, writing raw 16-bit stereo frames at
// 48 kHz to a file until stopped. At its 20 ms it keeps the sink busy, rendering no further
// ahead; at a latency longer than the sink's own it leaves the sink to render as it would alone,
// and its file lags by as much.
class SinkRecorder {
 public:
  SinkRecorder(const std::string& sink, const std::string& path, int latency_ms = 20);
  ~SinkRecorder() { Stop(); }
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  bool started() const { return pid_ > 0; }
  // Connected, and the sink renders at the recorder's pace: see the .cpp.
  bool Recording() const;
  // Connected: the monitor sends silence all the time.
  bool Connected() const;
  void Stop();

 private:
  std::string sink_;
  std::string path_;
  pid_t pid_ = -1;
};

// Where what a case plays goes: straight to the tests' server (`sdl_driver` null) or through SDL's
// driver of that name, into `sink`.
void RouteTo(const char* sdl_driver, const std::string& sink);
// Back to SDL's silent driver and the server's own sink, as the next case expects.
void RouteNowhere();

// The index the tests' server lists `sink` by, as the lists of its streams name it; empty when
// there is no such sink.
std::string SinkIndex(const std::string& sink);

// The server's properties of each stream playing into `sink` now, one "key = value" text per
// stream.
std::vector<std::string> SinkInputProperties(const std::string& sink);

// A null sink of its own on the tests' server, beside `server_sink`, for as long as it lives and
// named unlike any loaded before; one that never rewinds: a sink that rewinds (to take back what
// it holds on a pause, a seek or a new stream) sends its monitor what it then takes back, so the
// monitor would not show what a listener hears. `rewinds` loads a null sink as a desktop's
// server has one, which renders as far ahead as its streams let it.
class ExactSink {
 public:
  explicit ExactSink(const std::string& server_sink, bool rewinds = false);
  ~ExactSink();
  ExactSink(const ExactSink&) = delete;
  ExactSink& operator=(const ExactSink&) = delete;

  bool loaded() const { return module_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int module_ = -1;
};

}  // namespace pelmaro::test
