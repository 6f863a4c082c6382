#include "hosts/terminal/terminfo_keys.h"

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/terminfo_entry.h"
#include "platform/pc.h"

namespace terminal {

namespace {

// Positions among the standard strings of a compiled entry (term.h's order).
constexpr int kKbs = 55, kKdch1 = 59, kKcud1 = 61, kKf3 = 69, kKhome = 76, kKich1 = 77, kKcub1 = 79,
              kKcuf1 = 83, kKcuu1 = 87, kRmkx = 88, kSmkx = 89, kKend = 164;
// A key or mode string longer than this is no key of ours.
constexpr size_t kMaxKeyString = 32;

// The string at position index, without its padding ("$<5>"); empty when absent or odd.
std::string StringAt(const TerminfoEntry& entry, int index) {
  std::string_view raw;
  if (!entry.String(index, raw)) return {};
  std::string out;
  for (size_t at = 0; at < raw.size(); ++at) {
    char b = raw[at];
    if (b == '$' && at + 1 < raw.size() && raw[at + 1] == '<') {
      at = raw.find('>', at);
      if (at == std::string_view::npos) return {};  // padding never closed
      continue;
    }
    // Only what a key sends: ESC, printable characters, and the controls kbs uses.
    if (b != 0x1B && b != 0x08 && b != 0x7F && (b < 0x20 || b > 0x7E)) return {};
    out += b;
    if (out.size() > kMaxKeyString) return {};
  }
  return out;
}

// A key's whole sequence as the decoder reads sequences: ESC [ with parameters up to one
// final byte at its end, ESC O and one byte, or ESC and bytes that open nothing. Anything
// else (ESC [ alone, a string introducer) would take the start of other keys or of the
// terminal's replies for this key.
bool WholeSequence(const std::string& s) {
  if (s.size() < 2 || s[0] != '\x1b') return false;
  auto final_byte = [](char c) { return c >= 0x40 && c <= 0x7E; };
  switch (s[1]) {
    case '[':
      // Digits alone after ESC [ (mach's Delete, ESC [ 9) are a whole form too.
      if (s.size() >= 3 && s.find_first_not_of("0123456789", 2) == std::string::npos) return true;
      if (s.size() < 3 || !final_byte(s.back())) return false;
      for (size_t i = 2; i + 1 < s.size(); ++i) {
        // Parameters and intermediates only; "ESC [ [ x" is the Linux console's F keys.
        if (final_byte(s[i]) && !(i == 2 && s[i] == '[')) return false;
      }
      return true;
    case 'O':
      return s.size() == 3 && final_byte(s[2]);
    case 'P':
    case ']':
    case 'X':
    case '^':
    case '_':
      return false;
    default:
      return true;
  }
}

}  // namespace

TerminalKeys ParseTerminfoKeys(const uint8_t* data, size_t size) {
  TerminalKeys keys;
  TerminfoEntry entry(data, size);
  auto at = [&](int index) { return StringAt(entry, index); };
  const struct {
    int index;
    Key key;
  } kKeys[] = {
      {kKdch1, {0, platform::kScanDel}},   {kKich1, {0, platform::kScanIns}},
      {kKhome, {0, platform::kScanHome}},  {kKend, {0, platform::kScanEnd}},
      {kKf3, {0, platform::kScanF3}},      {kKcuu1, {0, platform::kScanUp}},
      {kKcud1, {0, platform::kScanDown}},  {kKcub1, {0, platform::kScanLeft}},
      {kKcuf1, {0, platform::kScanRight}}, {kKbs, {platform::kKeyBackspace, 0}},
  };
  for (const auto& k : kKeys) {
    std::string s = at(k.index);
    // Single bytes (kbs as ^H or DEL) the reader knows already; a lone ESC is ESC.
    if (WholeSequence(s)) keys.sequences.push_back({s, k.key});
  }
  // Delete as a single byte (DEL where Backspace sends ^H: sun, interix) is Delete.
  std::string del = at(kKdch1);
  if (del.size() == 1 && (del[0] == 0x7F || del[0] == 0x08) && at(kKbs) != del) {
    keys.sequences.push_back({del, {0, platform::kScanDel}});
  } else if (at(kKbs) == "\x08") {
    // Backspace sends ^H (ansi, vt100): DEL is what such terminals send for Delete.
    keys.sequences.push_back({"\x7f", {0, platform::kScanDel}});
  }
  keys.keypad_on = at(kSmkx);
  keys.keypad_off = at(kRmkx);
  // A mode string that sends more than escape sequences is not trusted.
  for (std::string* mode : {&keys.keypad_on, &keys.keypad_off}) {
    if (!mode->empty() && (*mode)[0] != '\x1b') mode->clear();
  }
  if (keys.keypad_on.empty() != keys.keypad_off.empty()) {
    keys.keypad_on.clear();
    keys.keypad_off.clear();
  }
  return keys;
}

TerminalKeys ReadTerminalKeys(const char* term) {
  std::vector<uint8_t> bytes;
  if (!FindTerminfo(term, bytes)) return {};
  return ParseTerminfoKeys(bytes.data(), bytes.size());
}

}  // namespace terminal
