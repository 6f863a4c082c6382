// The terminal's input as the program reads it: one byte stream through the input reader,
// cut into reads at every point, on a virtual clock.
//
// Two kinds of input. Raw bytes: however the stream is cut, the keys and the answers are
// those of the stream read whole. A script of real replies interleaved with typing: the
// keys are exactly the typed ones and the answers exactly the replies' own, however the
// stream is cut, also when the terminal pauses at a cut (a reply arriving late).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"

namespace {

using terminal::InputReader;
using terminal::Key;
using terminal::TerminalAnswers;

[[noreturn]] void Fail(const char* what, const std::string& stream, size_t cut) {
  std::fprintf(stderr, "terminal stream: %s (cut at %zu of %zu)\n", what, cut, stream.size());
  std::abort();
}

// Replies real terminals give to the program's queries, and reports they send unasked.
const char* const kReplies[] = {
    "\x1b[?62;22c",
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "\x1b[?1;2c",
    "\x1bP1$r0;48:2::1:2:3m\x1b\\",
    "\x1bP1$r48;2;1;2;3m\x1b\\",
    "\x1bP0$r\x1b\\",
    "\x1bP1+r524742=382F382F38;5463\x1b\\",
    "\x1bP0+r524742\x1b\\",
    "\x1b]4;0;rgb:0000/0000/0000\x1b\\",
    "\x1b]4;1;rgb:cdcd/0000/0000\x07",
    "\x1b]4;15;rgb:ff/ff/ff\x1b\\",
    "\x1bP>|XTerm(388)\x1b\\",
    "\x1bP>|tmux 3.3a\x1b\\",
    "\x1b]11;rgb:0000/0000/0000\x07",
    "\x1b[12;40R",
    "\x1b[<0;12;5M",
    "\x1b[I",
    "\x1b[?2026;2$y",
};
constexpr size_t kReplyCount = sizeof kReplies / sizeof kReplies[0];

// Typing: letters, digits, separators, Enter, Backspace, Tab, a UTF-8 letter, editing keys,
// Alt chords, the keyboard modes' forms (kitty, modifyOtherKeys, win32-input-mode), and
// pastes with sequences inside.
const char* const kTyped[] = {
    "a",
    "Z",
    "1",
    "6",
    ";",
    " ",
    "\r",
    "\x7f",
    "\t",
    "\xc3\xa9",
    "\x1b[A",
    "\x1b[B",
    "\x1b[C",
    "\x1b[D",
    "\x1b[H",
    "\x1b[F",
    "\x1b[2~",
    "\x1b[3~",
    "\x1bOR",
    "\x1b[13~",
    "\x1b[1;5A",
    "\x1bOH",
    "c",
    "\\",
    "\x1b"
    "a",
    "\x1b/Z",  // a VT52 answer, whole: typed pieces must not join into forms
    "\x1b\xc3\xa9",
    "\x1b\x1b",
    "\x1b[27u",
    "\x1b[13u",
    "\x1b[127;1u",
    "\x1b[97;3u",
    "\x1b[27;5;97~",
    "\x1b[27;1;27;1;0;1_",
    "\x1b[27;1;27;0;0;1_",
    "\xe2\x86\x90",
    "\x1b[200~",
    "\x1b[201~",
    "\x1b[200~x\x1b[31my\x1b[201~",
};
constexpr size_t kTypedCount = sizeof kTyped / sizeof kTyped[0];

struct Outcome {
  std::vector<Key> keys;
  TerminalAnswers answers;
};

bool SameAnswers(const TerminalAnswers& a, const TerminalAnswers& b) {
  return a.fenced == b.fenced && a.direct_colour == b.direct_colour &&
         a.rgb_capability == b.rgb_capability && a.slots_known == b.slots_known &&
         a.slots == b.slots && a.version == b.version;
}

// Reads the stream in pieces [0, cuts[0]), [cuts[0], cuts[1]), ...; with pause the terminal
// goes quiet after each piece (a held ESC would then expire: callers keep cuts off those).
Outcome Read(const std::string& stream, const std::vector<size_t>& cuts, bool pause) {
  Outcome o;
  InputReader reader;
  int64_t now = 1'000'000;
  size_t at = 0;
  auto feed = [&](size_t end) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data()) + at;
    reader.Feed(p, end - at, now, o.keys);
    at = end;
  };
  for (size_t cut : cuts) {
    feed(cut);
    if (pause) {
      now += 40'000;  // past the ESC wait, within a reply's
      reader.Settle(now, o.keys);
    }
  }
  feed(stream.size());
  now += 10'000'000;
  reader.Settle(now, o.keys);
  if (reader.HeldUntil() != InputReader::kNever)
    Fail("still holding after a long quiet", stream, 0);
  o.answers = reader.Answers();
  return o;
}

// Every cut in a short stream, or 256 spread over a longer one.
std::vector<size_t> Cuts(size_t size) {
  std::vector<size_t> cuts;
  size_t step = size <= 256 ? 1 : size / 256;
  for (size_t cut = 1; cut < size; cut += step) cuts.push_back(cut);
  return cuts;
}

void RawBytes(const std::string& stream) {
  const Outcome whole = Read(stream, {}, false);
  for (size_t cut : Cuts(stream.size())) {
    Outcome split = Read(stream, {cut}, false);
    if (split.keys != whole.keys) Fail("the keys depend on where the stream was cut", stream, cut);
    if (!SameAnswers(split.answers, whole.answers)) {
      Fail("the answers depend on where the stream was cut", stream, cut);
    }
  }
}

void Script(const uint8_t* data, size_t size) {
  std::string stream, typed, replies;
  std::vector<bool> in_reply;  // per byte of the stream
  for (size_t i = 0; i < size; ++i) {
    uint8_t op = data[i];
    std::string piece;
    if (op & 1) {
      piece = kTyped[(op >> 1) % kTypedCount];
      typed += piece;
    } else {
      piece = kReplies[(op >> 1) % kReplyCount];
      replies += piece;
    }
    stream += piece;
    in_reply.insert(in_reply.end(), piece.size(), (op & 1) == 0);
  }
  const Outcome keys_alone = Read(typed, {}, false);
  const Outcome replies_alone = Read(replies, {}, false);
  if (!replies_alone.keys.empty()) Fail("a reply gave a key", replies, 0);
  for (size_t cut : Cuts(stream.size())) {
    // A pause right after an ESC, or after ESC and one byte, is the ESC key (and Alt+key)
    // however it came: the input loop waits longer while answers are due.
    bool after_esc = stream[cut - 1] == '\x1b' || (cut >= 2 && stream[cut - 2] == '\x1b');
    for (bool pause : {false, true}) {
      if (pause && (after_esc || !in_reply[cut - 1])) continue;
      Outcome o = Read(stream, {cut}, pause);
      if (o.keys != keys_alone.keys) Fail("the keys are not the typed ones", stream, cut);
      if (!SameAnswers(o.answers, replies_alone.answers)) {
        Fail("the answers are not the replies' own", stream, cut);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  if (data[0] & 1) {
    RawBytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else if (size <= 65) {
    Script(data + 1, size - 1);
  }
  return 0;
}
