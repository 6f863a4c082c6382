// The terminal key decoder on arbitrary bytes, read in arbitrary pieces, with forms of a
// terminal's own entry: it always makes progress, holds back only a bounded tail, and
// every key it gives is one the PC has.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hosts/terminal/key_decoder.h"
#include "hosts/terminal/terminfo_keys.h"
#include "platform/pc.h"

namespace {

// The longest unfinished input the decoder may ask to see more of: a control sequence
// is dropped as it comes once it is 256 bytes long; a string is never held.
constexpr size_t kLongestPending = 256;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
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

// One pass of the pure decoder over all the bytes at once.
void DecodeWhole(const std::vector<uint8_t>& bytes, bool utf8, bool cp437) {
  terminal::DecoderState state;
  state.utf8 = utf8;
  state.cp437 = cp437 && !utf8;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t left = bytes.size() - pos;
    terminal::DecodeResult r = terminal::DecodeKey(bytes.data() + pos, left, state);
    if (r.what == terminal::Decoded::kNeedMore) {
      if (r.used != 0) Fail("need more, yet bytes used");
      if (left > kLongestPending) Fail("waits for more after a long unfinished input");
      return;
    }
    if (r.used == 0 || r.used > left) Fail("no progress, or more bytes used than given");
    if (r.what == terminal::Decoded::kKey) CheckKey(r.key);
    pos += r.used;
  }
}

// The terminal went quiet for good, as the input loop settles it: a held ESC expires,
// the start of a reply whose rest never came is dropped.
void Quiet(terminal::KeyReader& reader, std::vector<terminal::Key>& keys) {
  reader.Expire(keys);
  reader.EndSequence();
  if (reader.Holding()) Fail("still holding bytes after the terminal went quiet");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool utf8 = in.ConsumeBool();
  const bool cp437 = in.ConsumeBool();
  // Piece lengths and quiet spells come from the end of the input, the bytes from its front.
  struct Piece {
    size_t length;
    bool quiet_after;  // the terminal went quiet: a held ESC expires
  };
  std::vector<Piece> pieces(in.ConsumeIntegralInRange<size_t>(0, 32));
  for (Piece& p : pieces) {
    p.length = in.ConsumeIntegralInRange<size_t>(0, 300);
    p.quiet_after = in.ConsumeBool();
  }
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

  DecodeWhole(bytes, utf8, cp437);

  terminal::KeyReader reader(utf8, cp437);
  // Forms a terminfo entry may give, short ones and ones the built-in decoder reads
  // otherwise, beside the keypad's.
  terminal::TerminalKeys entry;
  entry.sequences = {{"\x1b"
                      "A",
                      {0, platform::kScanUp}},
                     {"\x1bZe", {0, platform::kScanEnd}},
                     {"\x1b[[X", {0, platform::kScanF3}},
                     {"\x1b[1~", {0, platform::kScanHome}}};
  reader.AddSequences(terminal::KeysToRead(entry));
  std::vector<terminal::Key> keys;
  size_t pos = 0;
  for (size_t i = 0; pos < bytes.size(); ++i) {
    size_t n = bytes.size() - pos;
    if (i < pieces.size() && pieces[i].length < n) n = pieces[i].length;
    if (n > 0) reader.Feed(bytes.data() + pos, n, keys);
    pos += n;
    if (i < pieces.size() && pieces[i].quiet_after) Quiet(reader, keys);
  }
  Quiet(reader, keys);
  for (const terminal::Key& k : keys) CheckKey(k);
  // Each key takes at least one byte.
  if (keys.size() > bytes.size()) Fail("more keys than bytes");
  return 0;
}
