// The terminal input reader on arbitrary bytes, read in arbitrary pieces at arbitrary
// times, with forms of a terminal's own entry or a door's caller's, in each way of reading
// text: it always makes progress, holds back only a bounded tail, settles everything once
// the terminal is quiet, and every key it gives is one the PC has.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hosts/terminal/input_reader.h"
#include "platform/pc.h"

namespace {

using terminal::InputEvent;
using terminal::InputReader;
using terminal::InputText;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "input reader: %s\n", what);
  std::abort();
}

bool KnownScan(uint8_t scan) {
  switch (scan) {
    case platform::kScanF3:
    case platform::kScanHome:
    case platform::kScanUp:
    case platform::kScanLeft:
    case platform::kScanRight:
    case platform::kScanEnd:
    case platform::kScanDown:
    case platform::kScanIns:
    case platform::kScanDel:
      return true;
    default:
      return false;
  }
}

void CheckKey(const terminal::Key& k) {
  if (k.ch != 0 && k.scan != 0) Fail("an ordinary key with a scan code");
  if (k.ch == 0 && !KnownScan(k.scan)) Fail("an extended key the program does not know");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const struct {
    InputText text;
    const char* codeset;
  } kTexts[] = {{InputText::kUtf8, nullptr},     {InputText::kCp437, nullptr},
                {InputText::kAscii, nullptr},    {InputText::kLocale, "ISO-8859-1"},
                {InputText::kLocale, "GB18030"}, {InputText::kLocale, "EUC-JP"},
                {InputText::kLocale, "KOI8-R"}};
  const auto& text = kTexts[in.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
  const bool asked = in.ConsumeBool();
  // Piece lengths and pauses come from the end of the input, the bytes from its front.
  struct Piece {
    size_t length;
    int64_t pause_us;  // quiet after the piece
  };
  std::vector<Piece> pieces(in.ConsumeIntegralInRange<size_t>(0, 32));
  for (Piece& p : pieces) {
    p.length = in.ConsumeIntegralInRange<size_t>(0, 300);
    p.pause_us = in.ConsumeIntegralInRange<int64_t>(0, 3'000'000);
  }
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

  // Outside a door, or a door's caller of each kind, in doorway mode or not.
  const int caller = in.ConsumeIntegralInRange<int>(-1, 5);
  const bool doorway = in.ConsumeBool();
  InputReader reader(text.text, text.codeset);
  if (caller >= 0) {
    reader.SetCaller(static_cast<terminal::CallerTerminal>(caller));
    reader.SetDoorway(doorway);
  }
  // Forms a terminfo entry may give, short ones and ones the built-in reading knows
  // otherwise, and Delete as DEL.
  reader.AddForms({{"\x1b"
                    "A",
                    {0, platform::kScanUp}},
                   {"\x1bZe", {0, platform::kScanEnd}},
                   {"\x1b[[X", {0, platform::kScanF3}},
                   {"\x1b[1~", {0, platform::kScanHome}},
                   {"\x1b[9", {0, platform::kScanDel}},
                   {"\x7f", {0, platform::kScanDel}}});
  int64_t now = 1'000'000;
  if (asked) reader.Asked(now);
  std::vector<InputEvent> events;
  size_t pos = 0;
  for (size_t i = 0; pos < bytes.size(); ++i) {
    size_t n = bytes.size() - pos;
    if (i < pieces.size() && pieces[i].length < n) n = pieces[i].length;
    reader.Feed(bytes.data() + pos, n, now, events);
    pos += n;
    int64_t until = reader.HeldUntil();
    if (until != InputReader::kNever && until < now) Fail("held until a time already past");
    if (i < pieces.size()) {
      now += pieces[i].pause_us;
      reader.Settle(now, events);
    }
  }
  // Quiet for good: everything settles.
  now += 10'000'000;
  reader.Settle(now, events);
  if (reader.HeldUntil() != InputReader::kNever)
    Fail("still holding after the terminal went quiet");
  size_t keys = 0;
  for (const InputEvent& e : events) {
    if (e.kind != InputEvent::kKey) continue;
    CheckKey(e.key);
    ++keys;
  }
  if (keys > bytes.size()) Fail("more keys than bytes");
  return 0;
}
