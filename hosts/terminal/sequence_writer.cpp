#include "hosts/terminal/sequence_writer.h"

#include <cstdio>

#include "hosts/terminal/glyphs.h"
#include "hosts/terminal/pen_bytes.h"
#include "platform/pc.h"

namespace terminal {

namespace {

void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  int n = std::snprintf(buf, sizeof buf, "%u", v);
  out.append(buf, static_cast<size_t>(n));
}

void AppendColour(std::string& out, uint32_t colour, bool background) {
  if (colour == kPenDefault) {
    out += background ? "49" : "39";
    return;
  }
  uint32_t kind = colour & kPenKindMask;
  if (kind == kPenRgb) {
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, (colour >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, colour & 0xFF);
  } else if (kind == kPen256) {
    out += background ? "48;5;" : "38;5;";
    AppendNumber(out, colour & 0xFF);
  } else if (kind == kPenMono) {
    bool on = (colour & 1) != 0;
    out += background ? (on ? "7" : "27") : (on ? "1" : "22");
  } else {
    int slot = static_cast<int>(colour & 0x0F);
    int base = slot >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
    AppendNumber(out, static_cast<unsigned>(base + (slot & 7)));
  }
}

}  // namespace

Look LookOf(uint8_t ch, uint8_t attr, const PenTable& palette, Charset charset) {
  Look look;
  int b = (attr >> 4) & 7, f = attr & 15;
  bool blank = IsBlank(ch) || palette.hidden[b][f];
  look.glyph = blank ? ' ' : ch;
  look.bg = palette.bg[b];
  if (blank) {
    look.fg = kPenAny;
    return look;
  }
  look.fg = palette.fg[b][f];
  look.blink = (attr & 0x80) != 0;
  if (charset == Charset::kOther && ch == 219) {
    // A full block is a space in the block's colour.
    look.glyph = ' ';
    look.bg = (look.fg & kPenKindMask) == kPenMono ? (kPenMono | 1u) : look.fg;
    look.fg = kPenAny;
    look.blink = false;
  }
  return look;
}

namespace {

unsigned Digits(unsigned v) {
  return v >= 100 ? 3 : (v >= 10 ? 2 : 1);
}

// The length of a colour's parameter as AppendColour writes it.
unsigned ColourBytes(uint32_t colour, bool background) {
  if (colour == kPenDefault) return 2;
  switch (colour & kPenKindMask) {
    case kPenRgb:
      return 7 + Digits((colour >> 16) & 0xFF) + Digits((colour >> 8) & 0xFF) +
             Digits(colour & 0xFF);
    case kPen256:
      return 5 + Digits(colour & 0xFF);
    case kPenMono:
      return (colour & 1) ? 1 : 2;
    default:
      return background && (colour & 0x0F) >= 8 ? 3 : 2;
  }
}

// One colour of the pen from `from` to `to` where bold and blink give the bright eight:
// the colour's code when its dark eight differ, then bold or blink on or off when the
// brightness differs (or is not known).
void BoldBlinkColour(uint32_t from, uint32_t to, bool background, std::string& params) {
  auto add = [&](const char* text) {
    if (!params.empty()) params += ';';
    params += text;
  };
  bool bright = IsSlot(to) && (to & 8) != 0;
  if (!IsSlot(to) || !IsSlot(from) || (from & 7) != (to & 7)) {
    if (!params.empty()) params += ';';
    if (IsSlot(to)) {
      AppendNumber(params, static_cast<unsigned>((background ? 40 : 30) + (to & 7)));
    } else {
      AppendColour(params, to, background);
    }
  }
  bool was = IsSlot(from) && (from & 8) != 0;
  if (from == kPenUnknown || (from & kPenKindMask) == kPenMono || was != bright) {
    add(bright ? (background ? "5" : "1") : (background ? "25" : "22"));
  }
}

// SetPen's parameters where bold gives the bright foregrounds: with kBoldBlink blink the
// bright backgrounds (the PC's blink not shown), with kBold the dark eight only.
void BoldBlinkParams(const Pen& pen, const Look& look, BrightCodes bright, std::string& params) {
  if (look.bg != kPenAny && look.bg != pen.bg) {
    if (bright == BrightCodes::kBoldBlink) {
      BoldBlinkColour(pen.bg, look.bg, true, params);
    } else {
      if (!params.empty()) params += ';';
      if (IsSlot(look.bg)) {
        AppendNumber(params, 40 + (look.bg & 7));
      } else {
        AppendColour(params, look.bg, true);
      }
    }
  }
  if (look.fg != kPenAny) {
    if (look.fg != pen.fg) BoldBlinkColour(pen.fg, look.fg, false, params);
    if (bright == BrightCodes::kBold && look.blink != pen.blink) {
      params += params.empty() ? "" : ";";
      params += look.blink ? "5" : "25";
    }
  }
}

}  // namespace

bool IsColour(uint32_t pen) {
  uint32_t kind = pen & kPenKindMask;
  return pen != kPenAny && pen != kPenDefault && pen != kPenUnknown &&
         (kind == kPenRgb || kind == kPen256 || kind == kPenSlot);
}

// The bytes SetPen writes to take the pen to look's colours.
unsigned PenBytes(const Pen& pen, const Look& look, BrightCodes bright) {
  if (bright != BrightCodes::kCodes) {
    std::string params;
    BoldBlinkParams(pen, look, bright, params);
    return params.empty() ? 0 : static_cast<unsigned>(params.size()) + 3;
  }
  unsigned params = 0, bytes = 0;
  if (look.bg != kPenAny && look.bg != pen.bg) {
    ++params;
    bytes += ColourBytes(look.bg, true);
  }
  if (look.fg != kPenAny) {
    if (look.fg != pen.fg) {
      ++params;
      bytes += ColourBytes(look.fg, false);
    }
    if (look.blink != pen.blink) {
      ++params;
      bytes += look.blink ? 1 : 2;
    }
  }
  return params == 0 ? 0 : bytes + params + 2;
}

// The pen after SetPen(look).
Pen PenAfter(Pen pen, const Look& look, BrightCodes bright) {
  if (look.bg != kPenAny) pen.bg = look.bg;
  if (look.fg != kPenAny) {
    pen.fg = look.fg;
    pen.blink = bright != BrightCodes::kBoldBlink && look.blink;
  }
  return pen;
}

Look OneColour(const Look& look) {
  if (look.fg == kPenAny || look.blink || !IsColour(look.fg)) return look;
  if (look.glyph != kFullBlock && look.fg != look.bg) return look;
  Look blank;
  blank.glyph = ' ';
  blank.fg = kPenAny;
  blank.bg = look.glyph == kFullBlock ? look.fg : look.bg;
  return blank;
}

void SequenceWriter::Reset() {
  out += "\x1b[0m";
  pen.fg = pen.bg = kPenDefault;
  pen.blink = false;
}

void SequenceWriter::Cell(const Look& look) {
  SetPen(look);
  Glyph(look.glyph);
}

void SequenceWriter::SetPen(const Look& look) {
  if (bright != BrightCodes::kCodes) {
    std::string params;
    BoldBlinkParams(pen, look, bright, params);
    if (!params.empty()) out += "\x1b[" + params + "m";
    pen = PenAfter(pen, look, bright);
    return;
  }
  bool any = false;
  auto param = [&]() {
    if (any && params_apart) out += 'm';
    out += any && !params_apart ? ";" : "\x1b[";
    any = true;
  };
  if (look.bg != kPenAny && look.bg != pen.bg) {
    param();
    // Without colours the terminal's own pen is "not reversed".
    AppendColour(out,
                 look.bg == kPenDefault && (pen.bg & kPenKindMask) == kPenMono ? kPenMono : look.bg,
                 true);
    pen.bg = look.bg;
  }
  if (look.fg != kPenAny) {
    if (look.fg != pen.fg) {
      param();
      AppendColour(
          out, look.fg == kPenDefault && (pen.fg & kPenKindMask) == kPenMono ? kPenMono : look.fg,
          false);
      pen.fg = look.fg;
    }
    if (look.blink != pen.blink) {
      param();
      out += look.blink ? "5" : "25";
      pen.blink = look.blink;
    }
  }
  if (any) out += 'm';
}

void SequenceWriter::Glyph(uint8_t code) {
  if (code >= 0x20 && code < 0x7F && !pen.dec) {
    out += static_cast<char>(code);
    return;
  }
  const GlyphBytes& g = GlyphFor(code, charset);
  if (charset != Charset::kUtf8 && g.dec != pen.dec) {
    out += g.dec ? "\x1b(0" : "\x1b(B";
    pen.dec = g.dec;
  }
  out.append(g.bytes, g.len);
}

void AppendMove(std::string& out, int from_x, int from_y, int x, int y) {
  char buf[24];
  int n;
  if (from_y == y && from_x >= 0) {
    int ahead = x - from_x;
    if (ahead == 1) {
      n = std::snprintf(buf, sizeof buf, "\x1b[C");
    } else if (ahead > 0) {
      n = std::snprintf(buf, sizeof buf, "\x1b[%dC", ahead);
    } else {
      n = std::snprintf(buf, sizeof buf, "\x1b[%dG", x + 1);
    }
  } else if (x == 0) {
    n = std::snprintf(buf, sizeof buf, "\x1b[%dH", y + 1);
  } else {
    n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
  }
  out.append(buf, static_cast<size_t>(n));
}

void AppendSlotColour(std::string& out, PaletteKind kind, int slot, platform::Rgb c) {
  char buf[40];
  // The PC numbers its colours blue, green, red where ANSI has red, green, blue; the
  // bright eight follow the dark ones in both.
  static constexpr int kPcNumber[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int number = kind == PaletteKind::kOsc4Pc ? kPcNumber[slot & 7] | (slot & 8) : slot;
  int n = kind == PaletteKind::kLinux
              ? std::snprintf(buf, sizeof buf, "\x1b]P%x%02x%02x%02x", slot, c.r, c.g, c.b)
              : std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%02x/%02x/%02x%s", number, c.r, c.g,
                              c.b, kind == PaletteKind::kOsc4Pc ? "\x1b\\" : "\a");
  out.append(buf, static_cast<size_t>(n));
}

std::string PaletteRestore(const PresenterOptions& options) {
  if (options.depth != ColourDepth::kPalette) return "";
  if (options.palette == PaletteKind::kLinux) return "\x1b]R";
  // The reset first (to the terminal's defaults, for slots it did not tell), then the
  // colours it told, as it told them: a theme set at run time comes back exactly, also
  // where the reset is ignored. BEL ends each: some take ESC \ for an ESC and a backslash.
  if (options.palette == PaletteKind::kOsc4Pc) return "\x1b]104\x1b\\";
  std::string out = "\x1b]104\a";
  for (int i = 0; i < 16; ++i) {
    if (!(options.slots_known >> i & 1)) continue;
    const std::string& told = options.slot_answers[static_cast<size_t>(i)];
    if (told.empty()) {
      AppendSlotColour(out, PaletteKind::kOsc4, i, options.slots[static_cast<size_t>(i)]);
    } else {
      out += "\x1b]4;" + std::to_string(i) + ";" + told + "\a";
    }
  }
  return out;
}

}  // namespace terminal
