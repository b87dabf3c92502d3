#pragma once

// Clang's thread-safety analysis (-Wthread-safety): which lock guards which field, and which
// functions need it held, said in the code so that the compiler checks every access. The macros
// are empty for other compilers. scripts/tidy.sh runs the analysis over every file.
//
// A field that only one thread touches, or that is fixed once constructed (then `const`), needs
// none of them; the prose beside each class says which thread that is.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PELMARO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PELMARO_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) PELMARO_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY PELMARO_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) PELMARO_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) PELMARO_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) PELMARO_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) PELMARO_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) PELMARO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) PELMARO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PELMARO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PELMARO_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) PELMARO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) PELMARO_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) PELMARO_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PELMARO_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace pelmaro {

// std::mutex, which libstdc++ does not annotate, as a capability the analysis knows.
class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope, and waits on a condition variable with it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while, as around a read that must not hold it, and takes it back.
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

  // The mutex is let go while waiting and held again when these return, as with
  // std::condition_variable; the analysis sees it held throughout.
  void Wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <class Rep, class Period>
  std::cv_status WaitFor(std::condition_variable& condition,
                         std::chrono::duration<Rep, Period> timeout) {
    return condition.wait_for(lock_, timeout);
  }
  template <class Clock, class Duration>
  std::cv_status WaitUntil(std::condition_variable& condition,
                           std::chrono::time_point<Clock, Duration> deadline) {
    return condition.wait_until(lock_, deadline);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace pelmaro
