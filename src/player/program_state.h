#pragma once

#include <cstdint>
#include <string>

namespace pelmaro {

// State the whole program shares, from start-up until the process ends. UI thread only.
struct ProgramState {
  std::string AppTitle;           // "Pelmaro" once start-up has run; begins every caption
  bool German = false;            // German texts when true, English ones when false
  std::int16_t CurrentIndex = 0;  // the playing file's entry in the folder list
};

}  // namespace pelmaro
