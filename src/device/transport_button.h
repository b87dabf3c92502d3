#pragma once

namespace pelmaro {

// The buttons of the device's bar.
enum class TransportButton { kPlay, kPause, kStop };

}  // namespace pelmaro
