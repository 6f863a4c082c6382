#include "hosts/terminal/presenter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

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

// Unchanged cells up to this many between two changes are rewritten rather than skipped.
constexpr int kMaxGap = 3;

constexpr Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
// VGA colour order (blue bit first) to ANSI order (red bit first).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Dist2(Rgb a, int r, int g, int b) {
  int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

bool IsBlank(uint8_t glyph) {
  return glyph == 0 || glyph == ' ' || glyph == 255;
}

// A colour as the pen value for this depth: kind in the top byte, then the colour.
uint32_t MapColour(Rgb c, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return 0x01000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    case ColourDepth::kPalette256:
      return 0x02000000u | static_cast<uint32_t>(Nearest256(c));
    case ColourDepth::kAnsi16:
      break;
  }
  return 0x03000000u | static_cast<uint32_t>(Nearest16(c));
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
  uint32_t kind = colour >> 24;
  if (kind == 1) {
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, (colour >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, colour & 0xFF);
  } else if (kind == 2) {
    out += background ? "48;5;" : "38;5;";
    AppendNumber(out, colour & 0xFF);
  } else {
    int index = static_cast<int>(colour & 0x0F);
    int base = (index >= 8 ? (background ? 100 : 90) : (background ? 40 : 30));
    AppendNumber(out, static_cast<unsigned>(base + kAnsiOf[index & 7]));
  }
}

// How a glyph is written: its bytes, and whether it needs the DEC line-drawing set.
struct GlyphBytes {
  char bytes[4];
  uint8_t len;
  bool dec;
};

// Without UTF-8: ASCII look-alikes, and DEC line drawing for frames and shades.
constexpr char kFallbackLow[] = " oo*`**~#oo*****><|!PS-|^v><L-^v";
constexpr char kFallbackHigh[] =
    "^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUc}YPf"
    "aiounNao?--?\?!<>"
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl#_||\""
    "aBG{SsutFOOd8oen"
    "=gzy()/~f~~vn2# ";
static_assert(sizeof(kFallbackLow) == 33 && sizeof(kFallbackHigh) == 130);

bool FallbackIsDec(int code) {
  if (code >= 176 && code <= 218) return true;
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
    }
  }
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

// The pen colours of this frame's 16 colour indices.
struct Palette {
  uint32_t colour[16];
  Palette(const platform::Frame& frame, ColourDepth depth) {
    for (int i = 0; i < 16; ++i) colour[i] = MapColour(frame.colours[i], depth);
  }
};

Presenter::Look LookOf(uint8_t ch, uint8_t attr, const Palette& palette) {
  Presenter::Look look;
  look.glyph = IsBlank(ch) ? ' ' : ch;
  look.bg = palette.colour[(attr >> 4) & 7];
  if (IsBlank(ch)) {
    look.fg = kAny;
  } else {
    look.fg = palette.colour[attr & 15];
    look.blink = (attr & 0x80) != 0;
  }
  return look;
}

// Writes cells with the pen, changing it only where a cell needs it.
struct Writer {
  std::string& out;
  Presenter::Pen& pen;
  bool utf8;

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
      AppendColour(out, look.bg, true);
      pen.bg = look.bg;
    }
    if (look.fg != kAny) {
      if (look.fg != pen.fg) {
        param();
        AppendColour(out, look.fg, false);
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
    const GlyphBytes& g = utf8 ? Glyphs().utf8[code] : Glyphs().fallback[code];
    if (!utf8 && g.dec != pen.dec) {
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

Presenter::Presenter(ColourDepth depth, bool utf8) : depth_(depth), utf8_(utf8) {
  pen_.fg = pen_.bg = kUnknown;
}

void Presenter::SetSize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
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
}

void Presenter::Repaint(std::string& out) {
  if (!have_frame_) return;
  valid_ = false;
  notice_shown_ = false;
  Render(frame_, out);
}

void Presenter::RenderNotice(std::string& out) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "needs 80x25, this terminal is %dx%d", cols_, rows_);
  if (n > cols_) n = cols_ > 0 ? cols_ : 0;
  out += kSyncOn;
  Writer w{out, pen_, utf8_};
  w.Reset();
  if (pen_.dec || !utf8_) out += "\x1b(B";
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

void Presenter::Render(const platform::Frame& frame, std::string& out) {
  frame_ = frame;
  have_frame_ = true;
  if (TooSmall()) {
    if (!notice_shown_) RenderNotice(out);
    return;
  }
  notice_shown_ = false;

  Palette palette(frame, depth_);
  std::array<Look, kColumns * kRows> looks;
  for (int i = 0; i < kColumns * kRows; ++i) {
    looks[i] = LookOf(frame.cells[2 * i], frame.cells[2 * i + 1], palette);
  }

  size_t begin = out.size();
  out += kSyncOn;
  size_t body = out.size();
  bool full = !valid_;
  int runs = 0;
  Writer w{out, pen_, utf8_};
  if (full) {
    // Clears the whole terminal, including what lies beyond 80x25, in its own colours.
    w.Reset();
    if (!utf8_) {
      out += "\x1b(B";
      pen_.dec = false;
    }
    out += "\x1b[2J";
    cx_ = cy_ = -1;
  }
  const int cursor_row =
      frame.cursor_y < 1 ? 0 : (frame.cursor_y > kRows ? kRows - 1 : frame.cursor_y - 1);
  for (int y = 0; y < kRows; ++y) {
    const Look* row = &looks[y * kColumns];
    const Look* old = &looks_[y * kColumns];
    auto changed = [&](int x) { return full || !(row[x] == old[x]); };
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
      cx_ = end < cols_ ? end : -1;  // at the last column the cursor does not advance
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
  } else if (!full && runs <= 1) {
    // One run of cells cannot tear: a typed character's echo goes out bare.
    out.erase(begin, body - begin);
  } else {
    out += kSyncOff;
  }
}

void RenderFinalScreen(const platform::Frame& frame, ColourDepth depth, bool utf8,
                       std::string& out) {
  Palette palette(frame, depth);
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
  Writer w{out, pen, utf8};
  for (int y = 0; y <= last; ++y) {
    int end = kColumns;
    while (end > 0 && blank(end - 1, y)) --end;
    for (int x = 0; x < end; ++x) {
      int i = (y * kColumns + x) * 2;
      uint8_t ch = frame.cells[i];
      uint8_t attr = frame.cells[i + 1];
      // Black backgrounds and light-grey text stand for the shell's own colours, so the
      // farewell reads like any other output there.
      Presenter::Look look = LookOf(ch, attr, palette);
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
