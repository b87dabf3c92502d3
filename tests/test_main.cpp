#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// What libraries built without ThreadSanitizer do through the C library (their own mallocs,
// frees and copies, on threads of their own that they synchronise in ways it does not see) is not
// tracked; every access of the program's own code is, on whichever library's thread it runs, and
// so are the libraries' locks. TSAN_OPTIONS comes on top.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// Tests run offscreen and silent unless the environment (or a case itself) says otherwise.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
