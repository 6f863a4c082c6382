#include "hosts/terminal/presenter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset/cp437.h"

namespace terminal {

namespace {

using platform::kColumns;
using platform::kRows;
using platform::Rgb;

constexpr char kSyncOn[] = "\x1b[?2026h";
constexpr char kSyncOff[] = "\x1b[?2026l";

// Pen colours that are no colour of a frame.
constexpr uint32_t kDefault = 0xFFFFFFFE;  // the terminal's own colour (after SGR 0)
constexpr uint32_t kUnknown = 0xFFFFFFFD;  // not known: always set before use
constexpr uint32_t kAny = 0xFFFFFFFF;      // a blank cell's foreground: anything will do

// Pen values otherwise: kind in the top byte, then the colour.
constexpr uint32_t kKindRgb = 0x01000000u;
constexpr uint32_t kKind256 = 0x02000000u;
constexpr uint32_t kKindSlot = 0x03000000u;  // one of the 16 slots, in ANSI order
constexpr uint32_t kKindMono = 0x04000000u;  // bit 0: bold (foreground), reverse (background)

// Unchanged cells up to this many between two changes are rewritten rather than skipped.
constexpr int kMaxGap = 3;

constexpr Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
// VGA colour order (blue bit first) to ANSI order (red bit first).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Below this a pair is hard to tell apart; kept wherever the frame's own colours reach it.
constexpr double kMinContrast = 3.0;
// Light backgrounds (green, cyan, brown, light grey) become reverse video without colours.
constexpr double kLightBackground = 0.12;

int SlotOf(int vga) {
  return kAnsiOf[vga & 7] | (vga & 8);
}

int Dist2(Rgb a, int r, int g, int b) {
  int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

int Dist2(Rgb a, Rgb b) {
  return Dist2(a, b.r, b.g, b.b);
}

double Linear(uint8_t v) {
  static const auto kTable = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      double c = i / 255.0;
      t[static_cast<size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return kTable[v];
}

double Luminance(Rgb c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastOf(double la, double lb) {
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

bool IsBlank(uint8_t glyph) {
  return glyph == 0 || glyph == ' ' || glyph == 255;
}

void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  int n = std::snprintf(buf, sizeof buf, "%u", v);
  out.append(buf, static_cast<size_t>(n));
}

void AppendColour(std::string& out, uint32_t colour, bool background) {
  if (colour == kDefault) {
    out += background ? "49" : "39";
    return;
  }
  uint32_t kind = colour & 0xFF000000u;
  if (kind == kKindRgb) {
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, (colour >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, colour & 0xFF);
  } else if (kind == kKind256) {
    out += background ? "48;5;" : "38;5;";
    AppendNumber(out, colour & 0xFF);
  } else if (kind == kKindMono) {
    bool on = (colour & 1) != 0;
    out += background ? (on ? "7" : "27") : (on ? "1" : "22");
  } else {
    int slot = static_cast<int>(colour & 0x0F);
    int base = slot >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
    AppendNumber(out, static_cast<unsigned>(base + (slot & 7)));
  }
}

// How a glyph is written: its bytes, and whether it needs the DEC line-drawing set.
struct GlyphBytes {
  char bytes[4];
  uint8_t len;
  bool dec;
};

// Without UTF-8: ASCII look-alikes for the symbols below 32, DEC line drawing for frames,
// shades and half blocks (the checkerboard), '?' for other characters outside ASCII.
constexpr char kFallbackLow[] = " oo*`**~#oo*****><|!PS-|^v><L-^v";
constexpr char kFallbackHigh[] =
    "^"
    "????????????????"
    "????????????}???"
    "????????????????"
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl aaaa"
    "???{????????????"
    "?gzy????f~~????\x20";
static_assert(sizeof(kFallbackLow) == 33 && sizeof(kFallbackHigh) == 130);

bool FallbackIsDec(int code) {
  if (code >= 176 && code <= 218) return true;
  if (code >= 220 && code <= 223) return true;
  switch (code) {
    case 4:
    case 7:
    case 156:
    case 227:
    case 241:
    case 242:
    case 243:
    case 248:
    case 249:
    case 250:
      return true;
    default:
      return false;
  }
}

struct GlyphTable {
  GlyphBytes utf8[256];
  GlyphBytes fallback[256];
  GlyphBytes cp437[256];
  GlyphTable() {
    for (int code = 0; code < 256; ++code) {
      std::string s;
      platform::AppendUtf8(s, platform::Cp437ToUnicode(static_cast<uint8_t>(code)));
      GlyphBytes& u = utf8[code];
      std::memcpy(u.bytes, s.data(), s.size());
      u.len = static_cast<uint8_t>(s.size());
      u.dec = false;
      GlyphBytes& f = fallback[code];
      if (code < 32) {
        f.bytes[0] = kFallbackLow[code];
      } else if (code < 127) {
        f.bytes[0] = static_cast<char>(code);
      } else {
        f.bytes[0] = kFallbackHigh[code - 127];
      }
      f.len = 1;
      f.dec = FallbackIsDec(code);
      // The code page's own bytes, but never a control: C0, DEL and the 8-bit CSI.
      GlyphBytes& p = cp437[code];
      if (code < 32 || code == 127 || code == 0x9B) {
        p = f;
      } else {
        p.bytes[0] = static_cast<char>(code);
        p.len = 1;
        p.dec = false;
      }
    }
  }
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

// The pens of a frame's colours: a background for each of the 8 background indices, a
// foreground for each pair (the pair's contrast may move a foreground), and in mono the
// pairs whose colours are one (faded out) shown blank.
struct Palette : PenTable {
  Palette(const platform::Frame& frame, const PresenterOptions& o) { Build(frame.colours, o); }

  void Build(const std::array<Rgb, 16>& colours, const PresenterOptions& o) {
    switch (o.depth) {
      case ColourDepth::kTrueColour:
        for (int b = 0; b < 8; ++b) {
          bg[b] = RgbPen(colours[b]);
          for (int f = 0; f < 16; ++f) fg[b][f] = RgbPen(colours[f]);
        }
        return;
      case ColourDepth::kSlots:
        for (int b = 0; b < 8; ++b) {
          bg[b] = kKindSlot | static_cast<uint32_t>(SlotOf(b));
          for (int f = 0; f < 16; ++f) fg[b][f] = kKindSlot | static_cast<uint32_t>(SlotOf(f));
        }
        return;
      case ColourDepth::kMono:
        for (int b = 0; b < 8; ++b) {
          bool reverse = Luminance(kVga[b]) > kLightBackground && !(colours[b] == Rgb{});
          bg[b] = kKindMono | (reverse ? 1u : 0u);
          for (int f = 0; f < 16; ++f) {
            fg[b][f] = kKindMono | (f >= 8 ? 1u : 0u);
            hidden[b][f] = colours[f] == colours[b];
          }
        }
        return;
      case ColourDepth::kPalette256:
      case ColourDepth::kAnsi16:
        break;
    }
    Nearest(colours, o);
  }

  static uint32_t PenOf(int index, ColourDepth depth) {
    return (depth == ColourDepth::kAnsi16 ? kKindSlot : kKind256) | static_cast<uint32_t>(index);
  }

  // Nearest colours among what the terminal shows, the foreground moved where a pair
  // would lose the contrast the frame gives it.
  void Nearest(const std::array<Rgb, 16>& colours, const PresenterOptions& o) {
    const bool is16 = o.depth == ColourDepth::kAnsi16;
    const int count = is16 ? 16 : 256;
    Rgb cand[256];
    double lum[256];
    bool usable[256];
    for (int i = 0; i < count; ++i) {
      cand[i] = TerminalColour(o, i);
      lum[i] = Luminance(cand[i]);
      // Below 16 only slots the terminal told, in 256 colours: the rest are guesses.
      usable[i] = is16 || i >= 16 || (o.slots_known >> i & 1) != 0;
    }
    auto nearest = [&](Rgb c) {
      if (!is16 && o.slots_known == 0) return Nearest256(c);
      int best = -1, best_d = 0;
      for (int i = 0; i < count; ++i) {
        if (!usable[i]) continue;
        int d = Dist2(c, cand[i]);
        if (best < 0 || d < best_d) {
          best = i;
          best_d = d;
        }
      }
      return best;
    };
    int near[16];
    for (int i = 0; i < 16; ++i) {
      // Without the terminal's own palette, 16 colours stay in the VGA's order.
      near[i] = is16 && o.slots_known == 0 ? SlotOf(Nearest16(colours[i])) : nearest(colours[i]);
    }
    for (int b = 0; b < 8; ++b) {
      bg[b] = PenOf(near[b], o.depth);
      double lb = lum[near[b]];
      for (int f = 0; f < 16; ++f) {
        int pick = near[f];
        double want = ContrastOf(Luminance(colours[f]), Luminance(colours[b]));
        if (want >= kMinContrast && ContrastOf(lum[pick], lb) < kMinContrast) {
          int best = -1, best_d = 0;
          double best_c = 0;
          for (int i = 0; i < count; ++i) {
            if (!usable[i]) continue;
            double c = ContrastOf(lum[i], lb);
            int d = Dist2(colours[f], cand[i]);
            bool ok = c >= kMinContrast;
            bool best_ok = best >= 0 && best_c >= kMinContrast;
            if (best < 0 || (ok && !best_ok) || (ok && best_ok && d < best_d) ||
                (!ok && !best_ok && c > best_c)) {
              best = i;
              best_d = d;
              best_c = c;
            }
          }
          pick = best;
        }
        fg[b][f] = PenOf(pick, o.depth);
      }
    }
  }

  static uint32_t RgbPen(Rgb c) {
    return kKindRgb | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  }
};

Presenter::Look LookOf(uint8_t ch, uint8_t attr, const PenTable& palette, Charset charset) {
  Presenter::Look look;
  int b = (attr >> 4) & 7, f = attr & 15;
  bool blank = IsBlank(ch) || palette.hidden[b][f];
  look.glyph = blank ? ' ' : ch;
  look.bg = palette.bg[b];
  if (blank) {
    look.fg = kAny;
    return look;
  }
  look.fg = palette.fg[b][f];
  look.blink = (attr & 0x80) != 0;
  if (charset == Charset::kOther && ch == 219) {
    // A full block is a space in the block's colour.
    look.glyph = ' ';
    look.bg = (look.fg & 0xFF000000u) == kKindMono ? (kKindMono | 1u) : look.fg;
    look.fg = kAny;
    look.blink = false;
  }
  return look;
}

// Writes cells with the pen, changing it only where a cell needs it.
struct Writer {
  std::string& out;
  Presenter::Pen& pen;
  Charset charset;

  void Reset() {
    out += "\x1b[0m";
    pen.fg = pen.bg = kDefault;
    pen.blink = false;
  }

  void Cell(const Presenter::Look& look) {
    SetPen(look);
    Glyph(look.glyph);
  }

  void SetPen(const Presenter::Look& look) {
    bool any = false;
    auto param = [&]() {
      out += any ? ";" : "\x1b[";
      any = true;
    };
    if (look.bg != pen.bg) {
      param();
      // Without colours the terminal's own pen is "not reversed".
      AppendColour(out,
                   look.bg == kDefault && (pen.bg & 0xFF000000u) == kKindMono ? kKindMono : look.bg,
                   true);
      pen.bg = look.bg;
    }
    if (look.fg != kAny) {
      if (look.fg != pen.fg) {
        param();
        AppendColour(
            out, look.fg == kDefault && (pen.fg & 0xFF000000u) == kKindMono ? kKindMono : look.fg,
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

  void Glyph(uint8_t code) {
    if (code >= 0x20 && code < 0x7F && !pen.dec) {
      out += static_cast<char>(code);
      return;
    }
    const GlyphTable& t = Glyphs();
    const GlyphBytes& g = charset == Charset::kUtf8    ? t.utf8[code]
                          : charset == Charset::kCp437 ? t.cp437[code]
                                                       : t.fallback[code];
    if (charset != Charset::kUtf8 && g.dec != pen.dec) {
      out += g.dec ? "\x1b(0" : "\x1b(B";
      pen.dec = g.dec;
    }
    out.append(g.bytes, g.len);
  }
};

// The cursor's column, 0-based, kept on the page.
int CursorColumn(const platform::Frame& frame) {
  return frame.cursor_x < 1 ? 0 : (frame.cursor_x > kColumns ? kColumns - 1 : frame.cursor_x - 1);
}

PresenterOptions OptionsOf(ColourDepth depth, bool utf8) {
  PresenterOptions o;
  o.depth = depth;
  o.charset = utf8 ? Charset::kUtf8 : Charset::kOther;
  return o;
}

}  // namespace

int Nearest256(Rgb c) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  int r = level(c.r), g = level(c.g), b = level(c.b);
  int cube = 16 + 36 * r + 6 * g + b;
  int cube_d = Dist2(c, kLevels[r], kLevels[g], kLevels[b]);
  int avg = (c.r + c.g + c.b) / 3;
  int step = avg < 8 ? 0 : (avg - 8 + 5) / 10;
  if (step > 23) step = 23;
  int grey = 8 + 10 * step;
  int grey_d = Dist2(c, grey, grey, grey);
  return grey_d < cube_d ? 232 + step : cube;
}

int Nearest16(Rgb c) {
  int best = 0;
  int best_d = Dist2(c, kVga[0].r, kVga[0].g, kVga[0].b);
  for (int i = 1; i < 16; ++i) {
    int d = Dist2(c, kVga[i].r, kVga[i].g, kVga[i].b);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

Rgb TerminalColour(const PresenterOptions& options, int i) {
  if (i < 16) {
    if (options.slots_known >> i & 1) return options.slots[static_cast<size_t>(i)];
    // Not told: taken to be the VGA colour the slot stands for.
    return kVga[SlotOf(i)];
  }
  if (i < 232) {
    static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    int n = i - 16;
    return {kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]};
  }
  auto v = static_cast<uint8_t>(8 + 10 * (i - 232));
  return {v, v, v};
}

double Contrast(Rgb a, Rgb b) {
  return ContrastOf(Luminance(a), Luminance(b));
}

std::string PaletteRestore(const PresenterOptions& options) {
  if (options.depth != ColourDepth::kSlots) return "";
  if (options.palette == PaletteKind::kLinux) return "\x1b]R";
  // The colours the terminal told are set again (some emulators ignore the reset), then
  // the reset. BEL ends each: some take ESC \ for an ESC and a backslash.
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (!(options.slots_known >> i & 1)) continue;
    const Rgb& c = options.slots[static_cast<size_t>(i)];
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%02x/%02x/%02x\a", i, c.r, c.g, c.b);
    out.append(buf, static_cast<size_t>(n));
  }
  out += "\x1b]104\a";
  return out;
}

Presenter::Presenter(ColourDepth depth, bool utf8) : Presenter(OptionsOf(depth, utf8)) {}

Presenter::Presenter(const PresenterOptions& options) : options_(options) {
  pen_.fg = pen_.bg = kUnknown;
}

void Presenter::SetSize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  ox_ = cols_ > kColumns ? (cols_ - kColumns) / 2 : 0;
  oy_ = rows_ > kRows ? (rows_ - kRows) / 2 : 0;
  valid_ = false;
  notice_shown_ = false;
}

void Presenter::Invalidate() {
  valid_ = false;
  notice_shown_ = false;
  pen_.fg = pen_.bg = kUnknown;
  cx_ = cy_ = -1;
  visible_ = -1;
  shape_ = -1;
  slots_sent_ = 0;  // after a stop the terminal has its own colours again
}

void Presenter::Repaint(std::string& out) {
  if (!have_frame_) return;
  valid_ = false;
  notice_shown_ = false;
  Render(frame_, out);
}

void Presenter::RenderNotice(std::string& out) {
  char text[96];
  int n =
      std::snprintf(text, sizeof text,
                    "needs 80x25, this terminal is %dx%d; typed keys are dropped", cols_, rows_);
  if (n > cols_) n = cols_ > 0 ? cols_ : 0;
  out += kSyncOn;
  Writer w{out, pen_, options_.charset};
  w.Reset();
  if (pen_.dec || options_.charset != Charset::kUtf8) out += "\x1b(B";
  pen_.dec = false;
  out += "\x1b[2J\x1b[H";
  out.append(text, static_cast<size_t>(n));
  out += "\x1b[?25l";
  out += kSyncOff;
  visible_ = 0;
  cx_ = cy_ = -1;
  valid_ = false;
  notice_shown_ = true;
}

void Presenter::MoveTo(int x, int y, std::string& out) {
  x += ox_;
  y += oy_;
  if (cy_ == y && cx_ == x) return;
  char buf[24];
  int n;
  if (cy_ == y && cx_ >= 0) {
    int ahead = x - cx_;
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
  cx_ = x;
  cy_ = y;
}

// Around a page smaller than the terminal: the PC's border colour (its colour 0).
void Presenter::PaintBorder(uint32_t colour, std::string& out) {
  if (ox_ == 0 && oy_ == 0 && cols_ == kColumns && rows_ == kRows) return;
  Writer w{out, pen_, options_.charset};
  Look blank;
  blank.glyph = ' ';
  blank.fg = kAny;
  blank.bg = colour;
  w.SetPen(blank);
  auto spaces = [&](int x, int y, int count) {
    if (count <= 0) return;
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
    out.append(buf, static_cast<size_t>(n));
    out.append(static_cast<size_t>(count), ' ');
  };
  for (int y = 0; y < rows_; ++y) {
    if (y < oy_ || y >= oy_ + kRows) {
      spaces(0, y, cols_);
    } else {
      spaces(0, y, ox_);
      spaces(ox_ + kColumns, y, cols_ - ox_ - kColumns);
    }
  }
  cx_ = cy_ = -1;
}

// Palette mode: the slots that differ from the frame's colours are set.
void Presenter::SetSlots(const platform::Frame& frame, std::string& out) {
  for (int v = 0; v < 16; ++v) {
    int slot = SlotOf(v);
    Rgb c = frame.colours[static_cast<size_t>(v)];
    if ((slots_sent_ >> slot & 1) && slot_colours_[static_cast<size_t>(slot)] == c) continue;
    char buf[32];
    int n =
        options_.palette == PaletteKind::kLinux
            ? std::snprintf(buf, sizeof buf, "\x1b]P%x%02x%02x%02x", slot, c.r, c.g, c.b)
            : std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%02x/%02x/%02x\a", slot, c.r, c.g, c.b);
    out.append(buf, static_cast<size_t>(n));
    slot_colours_[static_cast<size_t>(slot)] = c;
    slots_sent_ = static_cast<uint16_t>(slots_sent_ | (1u << slot));
  }
}

void Presenter::Render(const platform::Frame& frame, std::string& out) {
  frame_ = frame;
  have_frame_ = true;
  if (TooSmall()) {
    if (!notice_shown_) RenderNotice(out);
    return;
  }
  notice_shown_ = false;

  if (!have_palette_ || !(palette_colours_ == frame.colours)) {
    pens_ = Palette(frame, options_);
    palette_colours_ = frame.colours;
    have_palette_ = true;
  }
  const PenTable& palette = pens_;
  std::array<Look, kColumns * kRows> looks;
  for (int i = 0; i < kColumns * kRows; ++i) {
    looks[i] = LookOf(frame.cells[2 * i], frame.cells[2 * i + 1], palette, options_.charset);
  }

  size_t begin = out.size();
  out += kSyncOn;
  size_t body = out.size();
  uint32_t border = options_.depth == ColourDepth::kMono ? kDefault : palette.bg[0];
  if (border != border_) valid_ = false;
  bool full = !valid_;
  int runs = 0;
  if (options_.depth == ColourDepth::kSlots) SetSlots(frame, out);
  // Some emulators (xterm) show a changed slot only in cells drawn after it: there every
  // cell is drawn again, in place (a clear or a window refresh would flash).
  bool redraw = out.size() != body && !full && options_.redraw_after_slots;
  size_t slots_end = out.size();
  Writer w{out, pen_, options_.charset};
  if (full) {
    // Clears the whole terminal, including what lies beyond 80x25, in the border's colour
    // where the terminal clears in the pen's (xterm then also repaints in it, not white).
    w.Reset();
    if (options_.charset != Charset::kUtf8) {
      out += "\x1b(B";
      pen_.dec = false;
    }
    if (border != kDefault) {
      Look blank;
      blank.glyph = ' ';
      blank.fg = kAny;
      blank.bg = border;
      w.SetPen(blank);
    }
    out += "\x1b[2J";
    cx_ = cy_ = -1;
    PaintBorder(border, out);
    border_ = border;
  }
  const int cursor_row =
      frame.cursor_y < 1 ? 0 : (frame.cursor_y > kRows ? kRows - 1 : frame.cursor_y - 1);
  for (int y = 0; y < kRows; ++y) {
    const Look* row = &looks[y * kColumns];
    const Look* old = &looks_[y * kColumns];
    auto changed = [&](int x) { return full || redraw || !(row[x] == old[x]); };
    int x = 0;
    while (x < kColumns) {
      if (!changed(x)) {
        ++x;
        continue;
      }
      int end = x + 1;
      for (int j = end; j < kColumns && j <= end + kMaxGap; ++j) {
        if (changed(j)) end = j + 1;
      }
      MoveTo(x, y, out);
      ++runs;
      for (int i = x; i < end; ++i) w.Cell(row[i]);
      cx_ = end + ox_ < cols_ ? end + ox_ : -1;  // at the last column the cursor does not advance
      x = end;
    }
  }
  // After a larger update, take up the colours of the cell under the cursor: the next
  // echo there then needs no background change.
  if (runs > 1 || full) w.SetPen(looks[cursor_row * kColumns + CursorColumn(frame)]);
  looks_ = looks;
  valid_ = true;

  // The cursor: shape, place and visibility only when they change.
  bool want_visible = frame.cursor != platform::CursorShape::kHidden;
  if (want_visible) {
    int shape = frame.cursor == platform::CursorShape::kBlock ? 2 : 4;
    if (shape != shape_) {
      out += shape == 2 ? "\x1b[2 q" : "\x1b[4 q";
      shape_ = shape;
    }
    int cx = CursorColumn(frame);
    int cy = frame.cursor_y < 1 ? 0 : (frame.cursor_y > kRows ? kRows - 1 : frame.cursor_y - 1);
    MoveTo(cx, cy, out);
    if (visible_ != 1) {
      out += "\x1b[?25h";
      visible_ = 1;
    }
  } else if (visible_ != 0) {
    out += "\x1b[?25l";
    visible_ = 0;
  }

  if (out.size() == body) {
    out.resize(begin);
  } else if (!full && runs <= 1 && (runs == 0 || slots_end == body)) {
    // One run of cells, or only new slot colours, cannot tear: they go out bare.
    out.erase(begin, body - begin);
  } else {
    out += kSyncOff;
  }
}

void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out) {
  RenderFinalScreen(frame, OptionsOf(depth, utf8), out);
}

void RenderFinalScreen(const platform::Frame& frame, const PresenterOptions& options,
                       std::string& out) {
  PresenterOptions o = options;
  if (o.depth == ColourDepth::kSlots) o.depth = ColourDepth::kAnsi16;
  Palette palette(frame, o);
  auto blank = [&](int x, int y) {
    int i = (y * kColumns + x) * 2;
    return IsBlank(frame.cells[i]) && ((frame.cells[i + 1] >> 4) & 7) == 0;
  };
  int last = -1;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      if (!blank(x, y)) last = y;
    }
  }
  // Where the cursor stands the shell's prompt goes: keep the rows above it, and its own
  // row when something was written on it.
  int cursor_row = frame.cursor_y - 1 - (frame.cursor_x <= 1 ? 1 : 0);
  if (cursor_row > kRows - 1) cursor_row = kRows - 1;
  if (cursor_row > last) last = cursor_row;

  Presenter::Pen pen{kDefault, kDefault, false, false};
  Writer w{out, pen, o.charset};
  for (int y = 0; y <= last; ++y) {
    int end = kColumns;
    while (end > 0 && blank(end - 1, y)) --end;
    for (int x = 0; x < end; ++x) {
      int i = (y * kColumns + x) * 2;
      uint8_t ch = frame.cells[i];
      uint8_t attr = frame.cells[i + 1];
      // Black backgrounds and light-grey text stand for the shell's own colours, so the
      // farewell reads like any other output there.
      Presenter::Look look = LookOf(ch, attr, palette, o.charset);
      if (((attr >> 4) & 7) == 0) look.bg = kDefault;
      if ((attr & 15) == 7 && look.fg != kAny) look.fg = kDefault;
      w.Cell(look);
    }
    if (pen.fg != kDefault || pen.bg != kDefault || pen.blink) w.Reset();
    if (pen.dec) {
      out += "\x1b(B";
      pen.dec = false;
    }
    out += '\n';
  }
  out += "\x1b[0m";
}

}  // namespace terminal
