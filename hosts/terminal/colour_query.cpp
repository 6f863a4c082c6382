#include "hosts/terminal/colour_query.h"

#include "hosts/terminal/known_terminals.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "hosts/terminal/escape_sequences.h"

namespace terminal {

namespace {

constexpr char kEscChar = static_cast<char>(kEsc);
// A sequence longer than this is no reply of ours: dropped.
constexpr size_t kMaxReply = 1024;

bool Is(const char* v, const char* want) {
  return v != nullptr && std::strcmp(v, want) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Fields of a parameter text split at ';' and ':', empty ones kept.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ';' || s[i] == ':') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// "48;2;1;2;3", "48:2:1:2:3" or "48:2::1:2:3" (with a colour space id): the read-back of
// the background we set before asking.
bool HasDirectBackground(std::string_view sgr) {
  std::vector<std::string_view> f = Fields(sgr);
  for (size_t k = 0; k + 4 < f.size(); ++k) {
    if (f[k] != "48" || f[k + 1] != "2") continue;
    for (size_t at = k + 2; at <= k + 3 && at + 2 < f.size(); ++at) {
      if (f[at] == "1" && f[at + 1] == "2" && f[at + 2] == "3") return true;
    }
  }
  return false;
}

// One channel of an X colour value: 1 to 4 hex digits, scaled to 8 bits.
bool Channel(std::string_view hex, uint8_t& out) {
  if (hex.empty() || hex.size() > 4) return false;
  unsigned v = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  unsigned max = (1u << (4 * hex.size())) - 1;
  out = static_cast<uint8_t>((v * 255 + max / 2) / max);
  return true;
}

// "rgb:RRRR/GGGG/BBBB" with 1-4 digits a channel.
bool ParseRgb(std::string_view value, platform::Rgb& out) {
  if (!StartsWith(value, "rgb:")) return false;
  value.remove_prefix(4);
  size_t a = value.find('/');
  if (a == std::string_view::npos) return false;
  size_t b = value.find('/', a + 1);
  if (b == std::string_view::npos) return false;
  return Channel(value.substr(0, a), out.r) && Channel(value.substr(a + 1, b - a - 1), out.g) &&
         Channel(value.substr(b + 1), out.b);
}

int Number(std::string_view s) {
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Where a sequence starting at data[0] == ESC ends: its length, 0 when it is not complete
// yet, or npos when it is no sequence (a typed ESC): then skip one byte.
size_t SequenceLength(std::string_view s) {
  if (s.size() < 2) return 0;
  const auto* d = reinterpret_cast<const uint8_t*>(s.data());
  switch (IntroducerOf(d[1])) {
    case Introducer::kCsi: {
      ControlScan scan = ScanControlSequence(d, s.size(), 2, s.size());
      if (scan.result == ControlScan::kFinal) return scan.at + 1;
      return scan.result == ControlScan::kMore ? 0 : std::string_view::npos;
    }
    case Introducer::kString:
      for (size_t i = 2; i < s.size(); ++i) {
        StringStep step = StepString(d + i, s.size() - i);
        if (step.kind == StringStep::kText) continue;
        if (step.kind == StringStep::kEnded) return i + step.length;
        return step.kind == StringStep::kCut ? i : 0;
      }
      return 0;
    default:
      return std::string_view::npos;
  }
}

}  // namespace

std::string QueryBurst(bool ask_colours) {
  if (!ask_colours) return "\x1b[c";
  std::string q;
  // Direct colour: set a background, read it back (DECRQSS), reset.
  q += "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
  // The terminal's own description: RGB and Tc, hex-encoded names (XTGETTCAP).
  q += "\x1bP+q524742;5463\x1b\\";
  // The 16 slots' colours (OSC 4), ended by BEL as some terminals answer in kind.
  q += "\x1b]4";
  for (int i = 0; i < 16; ++i) {
    q += ';';
    q += std::to_string(i);
    q += ";?";
  }
  q += '\a';
  q += "\x1b[>0q";  // name and version (XTVERSION)
  q += "\x1b[>c";   // the model and its version (DA2)
  q += "\x1b[c";    // the fence (DA1)
  return q;
}

void ReplyScanner::Feed(const uint8_t* data, size_t size) {
  held_.append(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < held_.size()) {
    size_t esc = held_.find(kEscChar, pos);
    if (esc == std::string::npos) {
      pos = held_.size();
      break;
    }
    std::string_view rest(held_.data() + esc, held_.size() - esc);
    size_t len = SequenceLength(rest);
    if (len == 0) {
      pos = esc;
      if (rest.size() > kMaxReply) pos = esc + 1;  // never ends: not ours
      if (pos == esc) break;
      continue;
    }
    if (len == std::string_view::npos) {
      pos = esc + 1;
      continue;
    }
    // One longer than any answer to our queries is not one (so also when it came whole).
    if (!answers_.fenced && len <= kMaxReply) Reply(rest.substr(0, len));
    pos = esc + len;
  }
  held_.erase(0, pos);
}

void ReplyScanner::Reply(std::string_view seq) {
  // Strip the introducer and the terminator.
  char kind = seq[1];
  std::string_view body = seq.substr(2);
  if (!body.empty() && body.back() == '\a') {
    body.remove_suffix(1);
  } else if (body.size() >= 2 && body.substr(body.size() - 2) == "\x1b\\") {
    body.remove_suffix(2);
  } else if (!body.empty() && body.back() == kEscChar) {
    body.remove_suffix(1);
  }
  if (kind == '[') {
    if (body.size() < 2 || body.back() != 'c') return;
    std::string_view params = body.substr(1, std::min<size_t>(body.size() - 2, 64));
    if (body[0] == '?') {
      answers_.primary.assign(params);
      answers_.fenced = true;
    } else if (body[0] == '>') {
      answers_.secondary.assign(params);
      answers_.has_secondary = true;
    }
    return;
  }
  if (kind == 'P') {
    if (StartsWith(body, "1$r")) {
      std::string_view sgr = body.substr(3);
      if (!sgr.empty() && sgr.back() == 'm' && HasDirectBackground(sgr.substr(0, sgr.size() - 1))) {
        answers_.direct_colour = true;
      }
    } else if (StartsWith(body, "1+r")) {
      // Each answered name, hex-encoded, perhaps with "=value": RGB or Tc is enough.
      for (std::string_view item : Fields(body.substr(3))) {
        std::string_view name = item.substr(0, item.find('='));
        if (name == "524742" || name == "5463") answers_.rgb_capability = true;
      }
    } else if (StartsWith(body, ">|")) {
      answers_.version.assign(body.substr(2).substr(0, 64));
    }
    return;
  }
  if (kind == ']' && StartsWith(body, "4;")) {
    std::vector<std::string_view> parts;
    size_t start = 2;
    for (size_t i = 2; i <= body.size(); ++i) {
      if (i == body.size() || body[i] == ';') {
        parts.push_back(body.substr(start, i - start));
        start = i + 1;
      }
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      int slot = Number(parts[i]);
      platform::Rgb c;
      if (slot < 0 || slot > 15 || !ParseRgb(parts[i + 1], c)) continue;
      answers_.slots[static_cast<size_t>(slot)] = c;
      answers_.slots_known = static_cast<uint16_t>(answers_.slots_known | (1u << slot));
    }
  }
}

bool ParseColourChoice(std::string_view text, ColourChoice& choice) {
  static constexpr struct {
    const char* name;
    ColourChoice choice;
  } kNames[] = {
      {"auto", ColourChoice::kAuto},       {"truecolor", ColourChoice::kTrueColour},
      {"palette", ColourChoice::kPalette}, {"256", ColourChoice::k256},
      {"16", ColourChoice::k16},           {"mono", ColourChoice::kMono},
  };
  for (const auto& n : kNames) {
    if (text == n.name) {
      choice = n.choice;
      return true;
    }
  }
  return false;
}

bool IsLinuxConsole(const char* term) {
  return term != nullptr &&
         (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0);
}

ColourDecision DecideColours(const ColourInputs& in) {
  ColourDecision d;
  d.palette = IsLinuxConsole(in.term) ? PaletteKind::kLinux : PaletteKind::kOsc4;
  d.redraw_after_slots = StartsWith(in.answers.version, "XTerm(");
  switch (in.choice) {
    case ColourChoice::kTrueColour:
      d.depth = ColourDepth::kTrueColour;
      return d;
    case ColourChoice::kPalette:
      d.depth = ColourDepth::kSlots;
      return d;
    case ColourChoice::k256:
      d.depth = ColourDepth::kPalette256;
      return d;
    case ColourChoice::k16:
      d.depth = ColourDepth::kAnsi16;
      return d;
    case ColourChoice::kMono:
      d.depth = ColourDepth::kMono;
      return d;
    case ColourChoice::kAuto:
      break;
  }
  if (in.no_color != nullptr && *in.no_color != '\0') {
    d.depth = ColourDepth::kMono;
    return d;
  }
  const TerminalAnswers& a = in.answers;
  // xterm repaints its whole window, cleared to its own background first, whenever a slot
  // changes, so a palette fade flickers there; its direct colour is exact: use that.
  if (d.redraw_after_slots && a.direct_colour) {
    d.depth = ColourDepth::kTrueColour;
    return d;
  }
  // All 16 slots told: the terminal keeps a palette we can set, which gives the exact
  // colours and fades that rewrite only the slots. Preferred even over direct colour.
  if (a.slots_known == 0xFFFF) {
    d.depth = ColourDepth::kSlots;
    return d;
  }
  if (d.palette == PaletteKind::kLinux) {
    d.depth = ColourDepth::kSlots;
    return d;
  }
  if (a.direct_colour || a.rgb_capability) {
    d.depth = ColourDepth::kTrueColour;
    return d;
  }
  if (const KnownTerminal* known = IdentifyTerminal(a, {in.term, in.konsole_version})) {
    d.depth = known->depth;
    d.identified = known->name;
    return d;
  }
  ColourEnvironment env{in.colorterm, in.term_program, in.tmux, in.terminfo};
  d.depth = ChooseColourDepth(env);
  // A description that names no colours at all (vt100 and kin), and no answer saying
  // otherwise: bold and reverse only.
  if (d.depth == ColourDepth::kAnsi16 && in.terminfo.found && in.terminfo.colours < 8 &&
      !(in.colorterm && *in.colorterm)) {
    d.depth = ColourDepth::kMono;
  }
  return d;
}

// What a user can do instead, after each refusal.
constexpr char kNextStep[] =
    "; run it in a terminal emulator (TERM set to its name), or use --window";

std::string RefusalBeforeStart(const char* term, const TerminfoFacts& terminfo) {
  const std::string head = "stormquill: needs a full-screen terminal, and ";
  if (term == nullptr || *term == '\0') return head + "TERM is not set" + kNextStep;
  std::string name;
  for (const char* p = term; *p && name.size() < 64; ++p) {
    auto u = static_cast<unsigned char>(*p);
    name += (u >= 0x20 && u < 0x7F) ? *p : '?';
  }
  if (Is(term, "dumb") || (terminfo.found && (!terminfo.cursor_address || terminfo.hard_copy))) {
    return head + "TERM=" + name + " cannot move the cursor" + kNextStep;
  }
  return {};
}

std::string RefusalAfterQueries(const char* term, const TerminfoFacts& terminfo,
                                const TerminalAnswers& answers) {
  if (terminfo.found || answers.fenced) return {};
  std::string name;
  for (const char* p = term ? term : ""; *p && name.size() < 64; ++p) {
    auto u = static_cast<unsigned char>(*p);
    name += (u >= 0x20 && u < 0x7F) ? *p : '?';
  }
  return "stormquill: needs a full-screen terminal, and TERM=" + name +
         " is not known here and the terminal did not answer" + kNextStep;
}

}  // namespace terminal
