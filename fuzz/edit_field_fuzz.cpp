// The field editor driven by arbitrary keys on the headless machine, for random fields:
// the text keeps its limit, the cursor stays in the field, nothing is drawn outside it,
// and every edit ends with the exit code of the key that ended it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "saver/saver.h"
#include "screen/screen.h"

namespace {

constexpr size_t kMostKeys = 2000;

struct Field {
  uint8_t x = 1, y = 1, width = 1, max_len = 1, char_set = 0, attr = 0;
  // The field and the cell after it lie on its row. A field reaching column 80 makes the
  // console wrap below it, so only its own row and the next are watched then.
  bool fits = true;
};

// What the idle hook checks at every poll of the key wait.
struct Watch {
  Field field;
  const uint8_t* insert_now = nullptr;               // the caller's InsertMode while it edits
  std::array<uint8_t, platform::kPageBytes> page{};  // the screen before the edits
  platform::Text start;                              // the text the first edit began with
  uint8_t mode = 0, insert_mode = 0;                 // and its Mode and InsertMode
  std::vector<uint16_t> keys;                        // the keys, an extended one as 0x100 | scan
};
Watch w;

[[noreturn]] void Fail(const char* what) {
  const Field& f = w.field;
  std::fprintf(stderr, "edit field at (%d,%d) width %d max %d set %d: %s\n", f.x, f.y, f.width,
               f.max_len, f.char_set, what);
  std::fprintf(stderr,
               "cursor at (%d,%d); mode %d, insert %d; start text (%d):", platform::WhereX(),
               platform::WhereY(), w.mode, w.insert_mode, w.start.Length());
  for (int i = 1; i <= w.start.Length(); ++i) std::fprintf(stderr, " %d", w.start.At(i));
  std::fprintf(stderr, "\nkeys (%zu still in the keyboard buffer):",
               platform::kKeyBufferSize - platform::KeyBufferFree());
  for (uint16_t k : w.keys) {
    if (k > 0xFF) {
      std::fprintf(stderr, " [%d]", k & 0xFF);
    } else {
      std::fprintf(stderr, " %d", k);
    }
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

bool MayChange(int x, int y) {
  const Field& f = w.field;
  if (y == f.y) return x >= f.x && x < f.x + f.width;
  // An 81-cell field spills its last cell onto the next row.
  return !f.fits && f.width == 81 && y == f.y + 1 && x == 1;
}

void CheckPoll() {
  const Field& f = w.field;
  const uint8_t* page = platform::VideoBank(platform::kColourSegment);
  for (int y = 1; y <= platform::kRows; ++y) {
    for (int x = 1; x <= platform::kColumns; ++x) {
      size_t at = static_cast<size_t>(((y - 1) * platform::kColumns + (x - 1)) * 2);
      if (MayChange(x, y)) {
        if (y != f.y) continue;
        uint8_t c = page[at];
        uint8_t want = c == input::kPadChar ? static_cast<uint8_t>(f.attr & 112) : f.attr;
        if (page[at + 1] != want) Fail("a field cell in the wrong colour");
        continue;
      }
      if (page[at] != w.page[at] || page[at + 1] != w.page[at + 1]) {
        Fail("a cell outside the field changed");
      }
    }
  }
  int cx = platform::WhereX();
  int cy = platform::WhereY();
  if (f.fits) {
    if (cy != f.y || cx < f.x || cx > f.x + f.width) Fail("the cursor left the field");
  } else if (!(cy == f.y && cx >= f.x) && !(cy == f.y + 1 && cx <= 2)) {
    Fail("the cursor left the field");
  }
  platform::CursorShape shape = platform::CurrentFrame().cursor;
  bool insert = *w.insert_now != 0;
  if (shape != (insert ? platform::CursorShape::kBlock : platform::CursorShape::kUnderline)) {
    Fail("the cursor shape does not follow insert mode");
  }
}

void StartModules() {
  platform::ConsoleStart();
  screen::InitScreen();
  saver::InitSaver();
  input::InitInput();
}

// The exit code an edit leaves for the key that ended it, entered with the given Mode.
int ExpectedMode(uint8_t entry, uint8_t last_key) {
  switch (last_key) {
    case platform::kKeyEnter:
      return entry == input::kModeLoneField ? input::kModeLoneField : input::kExitEnter;
    case platform::kKeyEsc:
      return entry == input::kModeLoneField ? input::kModeLoneField : input::kExitEsc;
    case platform::kKeyTab:
      return input::kExitDown;
    case platform::kScanUp:
      return input::kExitUp;
    case platform::kScanDown:
      return input::kExitDown;
    default:
      return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Field f;
  f.width = in.ConsumeIntegralInRange<uint8_t>(1, 81);
  f.x =
      f.width >= 80 ? 1 : in.ConsumeIntegralInRange<uint8_t>(1, static_cast<uint8_t>(81 - f.width));
  f.fits = f.x + f.width <= platform::kColumns;
  // Off its row's end the console wraps, and on the last row it would scroll the screen.
  f.y = in.ConsumeIntegralInRange<uint8_t>(1, f.fits ? 25 : 24);
  f.max_len = in.ConsumeIntegralInRange<uint8_t>(1, 255);
  f.char_set = in.ConsumeIntegralInRange<uint8_t>(input::kCharSetNone, input::kCharSetKinds - 1);
  f.attr = in.ConsumeIntegral<uint8_t>();
  const uint8_t modes[] = {input::kModeLoneField, input::kModeTypingOnly, input::kModeFull,
                           in.ConsumeIntegral<uint8_t>()};
  uint8_t mode = modes[in.ConsumeIntegralInRange<int>(0, 3)];
  uint8_t insert_mode = in.ConsumeIntegral<uint8_t>();
  platform::Text text(in.ConsumeRandomLengthString(255));

  testhost::Options options;
  options.machine.heap_bytes = 64 * 1024;
  options.idle_limit_us = 1'000'000;  // an edit that does not end on ESC gives up at once
  testhost::Machine m(options);
  w = Watch{};
  w.field = f;
  w.insert_now = &insert_mode;
  w.start = text;
  w.mode = mode;
  w.insert_mode = insert_mode;
  while (in.remaining_bytes() > 0 && w.keys.size() < kMostKeys) {
    uint8_t b = in.ConsumeIntegral<uint8_t>();
    if (b == 0) {
      uint8_t scan = in.ConsumeIntegral<uint8_t>();
      m.Extended(scan);
      w.keys.push_back(static_cast<uint16_t>(0x100 | scan));
    } else {
      m.Key(b);
      w.keys.push_back(b);
    }
  }
  m.Key(platform::kKeyEsc);
  w.keys.push_back(platform::kKeyEsc);

  int result = m.Run([&] {
    StartModules();
    std::memcpy(w.page.data(), platform::VideoBank(platform::kColourSegment), w.page.size());
    input::SetIdleHook(CheckPoll);
    // Edit after edit, as a form does, until the keys run out.
    for (;;) {
      const platform::Text before = text;
      const uint8_t entry = mode;
      input::EditField(f.x, f.y, f.width, f.max_len, text, f.char_set, mode, insert_mode, f.attr);
      uint8_t last = input::LastKey();
      int want = ExpectedMode(entry, last);
      if (want < 0) Fail("an edit ended on a key that does not end one");
      if (mode != want) Fail("the wrong exit code");
      if (last == platform::kKeyEsc && !(text == before)) Fail("ESC stored the text");
      if (text.Length() > std::max<int>(f.max_len, before.Length())) Fail("the text grew too long");
      if (m.PendingKeys() == 0 && platform::KeyBufferFree() == platform::kKeyBufferSize) break;
    }
  });
  if (result != testhost::Machine::kReturned) Fail("the edit did not end on the last ESC");
  return 0;
}
