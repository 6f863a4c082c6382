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
    // Single bytes (kbs as ^H or DEL) the decoder knows already; a lone ESC is ESC.
    if (WholeSequence(s)) keys.sequences.push_back({s, k.key});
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

std::vector<KeySequence> KeysToRead(const TerminalKeys& keys) {
  std::vector<KeySequence> all = keys.sequences;
  const std::vector<KeySequence>& fixed = KeypadSequences();
  all.insert(all.end(), fixed.begin(), fixed.end());
  return all;
}

const std::vector<KeySequence>& KeypadSequences() {
  static const std::vector<KeySequence> kSequences = [] {
    std::vector<KeySequence> s;
    // The keypad in application mode (what smkx asks for in most entries).
    for (char d = '0'; d <= '9'; ++d) {
      s.push_back({std::string("\x1bO") + static_cast<char>('p' + (d - '0')),
                   {static_cast<uint8_t>(d), 0}});
    }
    const struct {
      char final;
      uint8_t ch;
    } kOperators[] = {{'M', platform::kKeyEnter},
                      {'n', '.'},
                      {'l', ','},
                      {'k', '+'},
                      {'m', '-'},
                      {'j', '*'},
                      {'o', '/'},
                      {'X', '='}};
    for (const auto& o : kOperators) s.push_back({std::string("\x1bO") + o.final, {o.ch, 0}});
    // st outside application mode: Delete and Insert as the editing functions' codes.
    s.push_back({"\x1b[P", {0, platform::kScanDel}});
    s.push_back({"\x1b[4h", {0, platform::kScanIns}});
    return s;
  }();
  return kSequences;
}

}  // namespace terminal
