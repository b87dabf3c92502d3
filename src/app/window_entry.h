#pragma once

// Where the program `pelmaro` meets its window module, pelmaro-window.so: one exported C function
// that takes one struct of plain data. The module links everything it runs itself and takes no
// other symbol from the program (a test reads its dynamic symbol table). A change of the struct
// raises the version; the module refuses a version it does not know.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELMARO_WINDOW_ENTRY_VERSION 4u
#define PELMARO_WINDOW_MAIN "pelmaro_window_main"

// How the program's claim of the instance lock ended.
enum pelmaro_instance_claim {
  PELMARO_INSTANCE_OURS = 0,         // this process is the instance
  PELMARO_INSTANCE_RUNNING = 1,      // another is: ask it to come to the front
  PELMARO_INSTANCE_UNAVAILABLE = 2,  // no lock could be had; run on alone
};

struct pelmaro_window_entry {
  uint32_t version;      // PELMARO_WINDOW_ENTRY_VERSION
  uint32_t size;         // sizeof(struct pelmaro_window_entry)
  const char* program;   // argv[0]
  const char* argument;  // the normalised command line, UTF-8; "" for none
  int lock_fd;           // the held instance lock, which the module takes over; -1 when none
  int lock_claim;        // an enum pelmaro_instance_claim
  // The command line's file already sounding, a pelmaro::Preroll of the same build, or null. It
  // stays the program's; the window's device takes its playback over.
  void* preroll;
  // What the command line asked for when `argument` is "" although it was not empty, UTF-8: the
  // idle window tells that it found no such WAV file. "" otherwise.
  const char* asked;
  // Where the sound outputs keep their device between files, a pelmaro::OutputPark of the same
  // build: the program's one, which the preroll's output used too and the window's device uses
  // from then on. It stays the program's and outlives the window.
  void* output_park;
  // What ends the program on SIGTERM, SIGINT and SIGHUP, a pelmaro::TerminationWatch of the same
  // build, made on the program's first line: the window hands it the wake-up that closes it.
  void* termination;
};

// Runs the window until it closes; returns the process's exit status.
// NOLINTNEXTLINE(modernize-use-using): C reads this header too.
typedef int (*pelmaro_window_main_function)(const struct pelmaro_window_entry* entry);

#ifdef __cplusplus
}
#endif
