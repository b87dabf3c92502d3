// Arbitrary bytes opened as a WAV file by the media device, then played from the start and from
// the middle, as the player does after opening and after a seek.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/mm_control.h"
#include "support/test_ui_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmaro;
  // A file in memory, opened by name like any other file.
  const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  {
    test::TestUiLoop loop;
    MMControl device(loop);
    device.SetFileName("/proc/self/fd/" + std::to_string(fd));
    try {
      device.SetCommand("Open");
      device.SetTimeFormat(0);
      const std::int32_t length = device.Length();
      if (length < 0) std::abort();
      device.SetCommand("Play");
      device.SetFrom(length / 2);
      device.SetCommand("Play");
      if (device.Position() < 0 || device.Position() > length) std::abort();
      device.SetFrom(length);
      device.SetCommand("Play");
      device.SetCommand("Stop");
      loop.RunPosted();
      device.SetCommand("Close");
    } catch (const DeviceError& error) {
      // Every refusal is one of the numbers the player has a text for.
      if (DeviceOwnErrorText(error.number()) == nullptr && error.number() != kErrCannotLoadDriver) {
        std::abort();
      }
    }
  }
  close(fd);
  return 0;
}
