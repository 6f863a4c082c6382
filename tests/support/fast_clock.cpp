// Preloaded into the binary by end-to-end tests that need a process of their own: its
// monotonic clock runs SQTEST_CLOCK_SPEED times as fast from the first look at it, and
// its waits on descriptors end as many times sooner, so that the fades and the closing
// pass in a fraction of their time. The time of day is left alone.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

int64_t Speed() {
  static const int64_t speed = [] {
    const char* s = std::getenv("SQTEST_CLOCK_SPEED");
    long v = s != nullptr ? std::strtol(s, nullptr, 10) : 1;
    return static_cast<int64_t>(v >= 1 && v <= 100 ? v : 1);
  }();
  return speed;
}

std::atomic<int64_t> g_start_ns{-1};

bool Monotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
         id == CLOCK_BOOTTIME;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  int r = real(id, ts);
  if (r != 0 || !Monotonic(id) || Speed() == 1) return r;
  int64_t ns = int64_t{ts->tv_sec} * 1'000'000'000 + ts->tv_nsec;
  int64_t start = g_start_ns.load();
  if (start < 0) {
    int64_t expected = -1;
    g_start_ns.compare_exchange_strong(expected, ns);
    start = g_start_ns.load();
  }
  int64_t fast = start + (ns - start) * Speed();
  ts->tv_sec = static_cast<time_t>(fast / 1'000'000'000);
  ts->tv_nsec = static_cast<long>(fast % 1'000'000'000);
  return r;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
  static const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  if (timeout_ms > 0) timeout_ms = static_cast<int>((timeout_ms + Speed() - 1) / Speed());
  return real(fds, count, timeout_ms);
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  static const auto real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
  if (timeout == nullptr || Speed() == 1) return real(fds, count, timeout, mask);
  int64_t ns = (int64_t{timeout->tv_sec} * 1'000'000'000 + timeout->tv_nsec) / Speed();
  timespec shorter{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  return real(fds, count, &shorter, mask);
}
