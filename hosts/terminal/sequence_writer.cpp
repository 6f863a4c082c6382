#include "hosts/terminal/sequence_writer.h"

#include <cstdio>

#include "hosts/terminal/glyphs.h"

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
  bool any = false;
  auto param = [&]() {
    out += any ? ";" : "\x1b[";
    any = true;
  };
  if (look.bg != pen.bg) {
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
  int n =
      kind == PaletteKind::kLinux
          ? std::snprintf(buf, sizeof buf, "\x1b]P%x%02x%02x%02x", slot, c.r, c.g, c.b)
          : std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%02x/%02x/%02x\a", slot, c.r, c.g, c.b);
  out.append(buf, static_cast<size_t>(n));
}

std::string PaletteRestore(const PresenterOptions& options) {
  if (options.depth != ColourDepth::kSlots) return "";
  if (options.palette == PaletteKind::kLinux) return "\x1b]R";
  // The colours the terminal told are set again (some emulators ignore the reset), then
  // the reset. BEL ends each: some take ESC \ for an ESC and a backslash.
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (!(options.slots_known >> i & 1)) continue;
    AppendSlotColour(out, PaletteKind::kOsc4, i, options.slots[static_cast<size_t>(i)]);
  }
  out += "\x1b]104\a";
  return out;
}

}  // namespace terminal
