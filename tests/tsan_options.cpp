// ThreadSanitizer's defaults for every test binary of the Linux build.
#if defined(__SANITIZE_THREAD__)
// What libraries built without ThreadSanitizer do through the C library (their own mallocs,
// frees, copies and locks, on threads of their own that they synchronise in ways it does not see)
// is not tracked; every access of the program's own code is, on whichever library's thread it
// runs. TSAN_OPTIONS comes on top.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
