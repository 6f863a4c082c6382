#include "hosts/posix/clock.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "hosts/posix/read_file.h"

namespace posix {
namespace {

constinit ForwardReadings monotonic;

// The C library's own names (glibc's tzfile.c and tzset.c).
constexpr const char* kZoneDir = "/usr/share/zoneinfo";
constexpr const char* kDefaultZone = "/etc/localtime";
constexpr const char* kDefaultRules = "posixrules";
// Far above any real zone file (a few KiB).
constexpr size_t kZoneFileBytes = 1 << 20;

// Whether local time must be UTC, decided once for the process; the reason is said then.
bool ZoneRefused() {
  static const bool refused = [] {
    std::string why = TimeZoneRefusal(std::getenv("TZ"), std::getenv("TZDIR"));
    if (why.empty()) return false;
    why += "\n";
    // Held with the rest of standard error while the screen is up, so it comes at the end.
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, why.data(), why.size());
    return true;
  }();
  return refused;
}

}  // namespace

std::string TimeZoneRefusal(const char* tz, const char* tzdir) {
  std::string dir = tzdir != nullptr && *tzdir != 0 ? tzdir : kZoneDir;
  std::vector<std::string> files;
  if (tz == nullptr) {
    files.push_back(kDefaultZone);
  } else {
    std::string name = *tz == 0 ? "Universal" : *tz == ':' ? tz + 1 : tz;
    // ":" alone names no file: UTC.
    if (!name.empty()) files.push_back(name[0] == '/' ? name : dir + "/" + name);
    // A rule with summer time but no dates of its own takes them from this file.
    if (*tz != ':') files.push_back(dir + "/" + kDefaultRules);
  }
  for (const std::string& file : files) {
    std::vector<uint8_t> bytes;
    std::string why;
    struct stat st {};
    switch (ReadRegularFile(file, kZoneFileBytes, bytes, why, &st)) {
      case FileRead::kNotRegular:
        return "stormquill: TZ: " + file + " is " + FileKind(st.st_mode) + "; the clock shows UTC";
      case FileRead::kTooLarge:
        return "stormquill: TZ: " + file + " is too large for a time zone; the clock shows UTC";
      case FileRead::kRead:
      case FileRead::kFailed:  // absent or unreadable: the C library cannot open it either
        break;
    }
  }
  return "";
}

int64_t ForwardUs(ForwardReadings& readings, int64_t raw_us) {
  int64_t ahead = readings.ahead.load();
  int64_t now = raw_us + ahead;
  int64_t largest = readings.largest.load();
  while (now >= largest) {
    if (readings.largest.compare_exchange_weak(largest, now)) return now;
  }
  // Stepped back: the clock goes on from the largest time. Only one of two readers that
  // meet here moves it; the other's next reading sees the move.
  readings.ahead.compare_exchange_strong(ahead, largest - raw_us);
  return largest;
}

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ForwardUs(monotonic, int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000);
}

platform::TimeOfDay LocalClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != second_) {
    second_ = ts.tv_sec;
    if (ZoneRefused()) {
      // Even gmtime_r would read TZ's file first.
      int64_t of_day = (int64_t{ts.tv_sec} % 86400 + 86400) % 86400;
      local_ = tm{};
      local_.tm_hour = static_cast<int>(of_day / 3600);
      local_.tm_min = static_cast<int>(of_day / 60 % 60);
      local_.tm_sec = static_cast<int>(of_day % 60);
    } else {
      localtime_r(&ts.tv_sec, &local_);
    }
  }
  platform::TimeOfDay t;
  t.hour = static_cast<uint8_t>(local_.tm_hour);
  t.minute = static_cast<uint8_t>(local_.tm_min);
  t.second = static_cast<uint8_t>(local_.tm_sec > 59 ? 59 : local_.tm_sec);
  t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
  return t;
}

}  // namespace posix
