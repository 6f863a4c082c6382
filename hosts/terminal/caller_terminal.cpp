#include "hosts/terminal/caller_terminal.h"

#include <string_view>

namespace terminal {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// "CTerm" and "IcyTerm" in ASCII codes, the way their device attributes name them.
constexpr char kCterm[] = "67;84;101;114;109";
constexpr char kIcyTerm[] = "73;99;121;84;101;114;109";
constexpr char kUtf8Probe[] = "\x1b[2;1H\xc3\xa9\x1b[6n";

// The answer's parameters name the terminal, whole fields only ("67;84;101;114;109;1;316").
bool Names(const TerminalAnswers& a, char marker, std::string_view name) {
  if (a.primary_marker != marker || !StartsWith(a.primary, name)) return false;
  return a.primary.size() == name.size() || a.primary[name.size()] == ';';
}

}  // namespace

std::string CallerQueries() {
  return "\x1b[999;999H\x1b[6n\x1b[c";
}

CallerTerminal IdentifyCaller(const TerminalAnswers& a) {
  if (!a.fenced) return CallerTerminal::kSilent;
  if (Names(a, '=', kCterm)) return CallerTerminal::kSyncTerm;
  if (Names(a, '=', kIcyTerm)) return CallerTerminal::kIcyTerm;
  if (a.primary_marker == '?' && a.primary == "50;86;84;88") return CallerTerminal::kFTelnet;
  // A VT100 with advanced video: xterm.js says so, and its secondary attributes say which.
  if (a.primary_marker == '?' && a.primary == "1;2" && a.has_secondary &&
      a.secondary == "0;276;0") {
    return CallerTerminal::kXtermJs;
  }
  return CallerTerminal::kOther;
}

std::string CallerFollowUp(CallerTerminal caller, const TerminalAnswers& a) {
  // CTerm's own device attributes: whether its palette may be set.
  if (caller == CallerTerminal::kSyncTerm && !a.cterm_told) return "\x1b[<c\x1b[c";
  if (caller != CallerTerminal::kOther || a.probe_column != 0) return {};
  std::string q;
  // Secondary attributes only for one that spoke as a VT100 already.
  if (a.primary_marker == '?' && a.primary == "1;2" && !a.has_secondary) q = "\x1b[>c";
  // An e with an acute accent on the second row (on the first, a report of column 2 would
  // read as Shift+F3); the page's first clear takes it away.
  return q + kUtf8Probe + "\x1b[c";
}

const char* CallerName(CallerTerminal caller) {
  switch (caller) {
    case CallerTerminal::kSilent:
      return "an ANSI terminal that answers nothing";
    case CallerTerminal::kSyncTerm:
      return "SyncTERM (CTerm)";
    case CallerTerminal::kIcyTerm:
      return "IcyTerm";
    case CallerTerminal::kFTelnet:
      return "fTelnet";
    case CallerTerminal::kXtermJs:
      return "xterm.js";
    case CallerTerminal::kOther:
      return "a terminal none of the BBS ones";
  }
  return "";
}

CallerOutput OutputFor(CallerTerminal caller, const TerminalAnswers& a, ColourChoice choice,
                       bool utf8) {
  CallerOutput o;
  // xterm.js reads UTF-8 only, as does another terminal whose cursor one character in UTF-8
  // moved one cell; the others show the PC's own bytes.
  const bool reads_utf8 = caller == CallerTerminal::kXtermJs ||
                          (caller == CallerTerminal::kOther && a.probe_column == 2);
  o.charset = utf8 || reads_utf8 ? Charset::kUtf8 : Charset::kCp437;
  o.bright_backgrounds = caller == CallerTerminal::kSyncTerm;
  switch (caller) {
    case CallerTerminal::kSyncTerm:
      if (a.cterm_told && (a.cterm_attributes & (1u << 3))) {
        o.depth = ColourDepth::kPalette;
        o.why = "its CTerm attributes say the palette may be set: its slots at the VGA's levels";
      } else if (a.cterm_told) {
        o.depth = ColourDepth::kTrueColour;
        o.why = "its CTerm attributes say the palette is fixed; SGR 38;2 instead";
      } else {
        o.why = "an old CTerm that tells no attributes of its own";
      }
      break;
    case CallerTerminal::kIcyTerm:
      o.depth = ColourDepth::kPalette;
      o.why = "its palette is set by OSC 4";
      break;
    case CallerTerminal::kFTelnet:
    case CallerTerminal::kXtermJs:
      o.depth = ColourDepth::kTrueColour;
      o.why = "SGR 38;2";
      o.sgr_apart = caller == CallerTerminal::kFTelnet;
      break;
    case CallerTerminal::kSilent:
      o.why = "nothing answered: nothing it may show as text";
      break;
    case CallerTerminal::kOther:
      o.why = "no terminal known to a door";
      break;
  }
  switch (choice) {
    case ColourChoice::kAuto:
      break;
    case ColourChoice::kTrueColour:
      o.depth = ColourDepth::kTrueColour;
      break;
    case ColourChoice::kPalette:
      o.depth = ColourDepth::kPalette;
      break;
    case ColourChoice::k256:
      o.depth = ColourDepth::k256;
      break;
    case ColourChoice::k16:
      o.depth = ColourDepth::kAnsi16;
      break;
    case ColourChoice::kMono:
      o.depth = ColourDepth::kMono;
      break;
  }
  if (choice != ColourChoice::kAuto) o.why = "as --colors says";
  o.cut_fades = o.depth == ColourDepth::kAnsi16 || o.depth == ColourDepth::kMono;
  if (o.depth == ColourDepth::kAnsi16 &&
      (caller == CallerTerminal::kSilent || caller == CallerTerminal::kOther)) {
    o.bright = BrightCodes::kBoldBlink;
  }
  return o;
}

}  // namespace terminal
