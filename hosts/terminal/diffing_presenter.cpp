// The presenter: each frame compared with what the terminal shows, only the changed runs
// of cells written, the whole in one synchronized update.
#include <cstdio>

#include "hosts/terminal/cursor_shape.h"
#include "hosts/terminal/glyphs.h"
#include "hosts/terminal/presenter.h"

namespace terminal {

namespace {

using platform::kColumns;
using platform::kRows;

// The cursor's cell, 0-based, kept on the page.
int CursorColumn(const platform::Frame& frame) {
  return frame.cursor_x < 1 ? 0 : (frame.cursor_x > kColumns ? kColumns - 1 : frame.cursor_x - 1);
}
int CursorRow(const platform::Frame& frame) {
  return frame.cursor_y < 1 ? 0 : (frame.cursor_y > kRows ? kRows - 1 : frame.cursor_y - 1);
}

}  // namespace

Presenter::Presenter(ColourDepth depth, bool utf8) : Presenter(OptionsOf(depth, utf8)) {}

Presenter::Presenter(const PresenterOptions& options) : options_(options) {
  pen_.fg = pen_.bg = kPenUnknown;
}

void Presenter::SetOptions(const PresenterOptions& options) {
  options_ = options;
  have_colours_ = false;
  border_ = 0;
  Invalidate();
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
  pen_.fg = pen_.bg = kPenUnknown;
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
  // Wrapped at spaces to the width, a word wider than it cut, as many lines as there are.
  std::string lines[8];
  int count = 0;
  for (int at = 0; at < n && count < 8 && count < rows_ && cols_ > 0;) {
    while (at < n && text[at] == ' ') ++at;
    if (at >= n) break;
    int end = at + cols_ < n ? at + cols_ : n;
    if (end < n && text[end] != ' ') {
      int space = end;
      while (space > at && text[space] != ' ') --space;
      if (space > at) end = space;
    }
    lines[count++].assign(text + at, static_cast<size_t>(end - at));
    at = end;
  }
  if (options_.synchronized) out += kSyncOn;
  SequenceWriter w{out, pen_, options_.charset, false, options_.bright, options_.sgr_apart};
  w.Reset();
  if (pen_.dec || MaySelectDec(options_.charset)) out += "\x1b(B";
  pen_.dec = false;
  out += "\x1b[2J";
  for (int i = 0; i < count; ++i) {
    AppendMove(out, -1, -1, 0, i);
    out += lines[i];
  }
  out += "\x1b[?25l";
  if (options_.synchronized) out += kSyncOff;
  visible_ = 0;
  cx_ = cy_ = -1;
  valid_ = false;
  notice_shown_ = true;
}

void Presenter::MoveTo(int x, int y, std::string& out) {
  x += ox_;
  if (left_out_ >= 0 && y > left_out_) --y;
  y += oy_;
  if (cy_ == y && cx_ == x) return;
  AppendMove(out, cx_, cy_, x, y);
  cx_ = x;
  cy_ = y;
}

void Presenter::UpdatePens(const platform::Frame& frame) {
  if (have_colours_ && frame_colours_ == frame.colours) return;
  // At rest the palette has a colour at full strength; a fade step has none, and where
  // fades are cut the screen is black until the fade is over.
  bool faded = options_.cut_fades;
  for (const platform::Rgb& c : frame.colours) {
    if (c.r == 255 || c.g == 255 || c.b == 255) faded = false;
  }
  pens_ = MakePens(faded ? std::array<platform::Rgb, 16>{} : frame.colours, options_);
  frame_colours_ = frame.colours;
  have_colours_ = true;
}

Presenter::Looks Presenter::LooksOf(const platform::Frame& frame,
                                    const platform::Damage& damage) const {
  Looks looks = looks_;
  for (int y = 0; y < kRows; ++y) {
    for (int x = damage.begin[y]; x < damage.end[y]; ++x) {
      const int i = y * kColumns + x;
      looks[i] =
          OneColour(LookOf(frame.cells[2 * i], frame.cells[2 * i + 1], pens_, options_.charset));
    }
  }
  return looks;
}

int Presenter::ChooseLeftOut(const platform::Frame& frame, const Looks& looks) const {
  if (rows_ >= kRows) return -1;
  const int cursor = CursorRow(frame);
  const bool shown = frame.cursor != platform::CursorShape::kHidden;
  // 2: blanks all in one colour, 1: blanks, 0: anything else.
  auto blankness = [&](int y) {
    const Look* row = &looks[y * kColumns];
    bool one_colour = true;
    for (int x = 0; x < kColumns; ++x) {
      if (row[x].fg != kPenAny) return 0;
      one_colour = one_colour && row[x].bg == row[0].bg;
    }
    return one_colour ? 2 : 1;
  };
  auto distance = [&](int y) { return y > cursor ? y - cursor : cursor - y; };
  if (left_out_ >= 0 && !(shown && left_out_ == cursor) && blankness(left_out_) == 2) {
    return left_out_;
  }
  int best = -1, best_blank = -1;
  for (int y = 0; y < kRows; ++y) {
    if (shown && y == cursor) continue;
    int b = blankness(y);
    if (b > best_blank || (b == best_blank && distance(y) >= distance(best))) {
      best = y;
      best_blank = b;
    }
  }
  return best;
}

// Palette mode: the slots that differ from the frame's colours are set.
void Presenter::SetSlots(const platform::Frame& frame, std::string& out) {
  for (int v = 0; v < 16; ++v) {
    int slot = SlotOf(v);
    platform::Rgb c = frame.colours[static_cast<size_t>(v)];
    if ((slots_sent_ >> slot & 1) && slot_colours_[static_cast<size_t>(slot)] == c) continue;
    AppendSlotColour(out, options_.palette, slot, c);
    slot_colours_[static_cast<size_t>(slot)] = c;
    slots_sent_ = static_cast<uint16_t>(slots_sent_ | (1u << slot));
  }
}

// Clears the whole terminal, including what lies beyond 80x25, in the border's colour (a
// terminal clears in the pen's background; xterm then also repaints in it, not white).
// The border is this erase alone: a repaint costs the page, whatever the size.
void Presenter::ClearToBorder(uint32_t border, SequenceWriter& w) {
  w.Reset();
  if (MaySelectDec(options_.charset)) {
    w.out += "\x1b(B";
    pen_.dec = false;
  }
  if (border != kPenDefault) {
    Look blank;
    blank.glyph = ' ';
    blank.fg = kPenAny;
    blank.bg = border;
    w.SetPen(blank);
  }
  w.out += "\x1b[2J";
  cx_ = cy_ = -1;
  border_ = border;
}

// Writes the cells that differ from what the terminal shows (all of them with all), row
// by row from the first to the last that differs; returns how many runs of cells.
int Presenter::DrawChanged(const Looks& looks, const platform::Damage& damage, bool all,
                           SequenceWriter& w) {
  int runs = 0;
  for (int y = 0; y < kRows; ++y) {
    if (y == left_out_ || (!all && !damage.RowChanged(y))) continue;
    const Look* row = &looks[y * kColumns];
    const Look* old = &looks_[y * kColumns];
    bool shown[kColumns];
    int first = kColumns, last = -1;
    for (int x = 0; x < kColumns; ++x) {
      shown[x] = !all && row[x] == old[x];
      if (!shown[x]) {
        if (first == kColumns) first = x;
        last = x;
      }
    }
    if (last < 0) continue;
    int row_on_terminal = (left_out_ >= 0 && y > left_out_ ? y - 1 : y) + oy_;
    if (options_.corner_by_insert && last + ox_ == cols_ - 1 && row_on_terminal == rows_ - 1 &&
        last > 0) {
      // The last two cells: the corner's glyph before it, pushed right by an insert, and
      // the cell before it written over the blank the insert opened.
      if (first < last - 1) {
        MoveTo(first, y, w.out);
        runs += w.Cells(row + first, shown + first, last - 1 - first);
        cx_ = last - 1 + ox_;
      }
      MoveTo(last - 1, y, w.out);
      runs += w.Cells(row + last, nullptr, 1);
      w.out += "\x1b[D\x1b[@";
      cx_ = last - 1 + ox_;
      runs += w.Cells(row + last - 1, nullptr, 1);
      cx_ = last + ox_;
      continue;
    }
    MoveTo(first, y, w.out);
    runs += w.Cells(row + first, shown + first, last + 1 - first);
    // At the last column the cursor does not advance.
    cx_ = last + 1 + ox_ < cols_ ? last + 1 + ox_ : -1;
  }
  return runs;
}

// The cursor: shape, place and visibility only when they change.
void Presenter::PlaceCursor(const platform::Frame& frame, std::string& out) {
  bool want_visible = frame.cursor != platform::CursorShape::kHidden;
  if (!want_visible) {
    if (visible_ != 0) {
      out += "\x1b[?25l";
      visible_ = 0;
    }
    return;
  }
  int shape = frame.cursor == platform::CursorShape::kBlock ? 2 : 4;
  if (shape != shape_) {
    out += CursorShapeSequence(shape == 2, options_.palette);
    shape_ = shape;
  }
  MoveTo(CursorColumn(frame), CursorRow(frame), out);
  if (visible_ != 1) {
    out += "\x1b[?25h";
    visible_ = 1;
  }
}

// Nothing to write takes back the update's mark; one run of cells, or only new slot
// colours, cannot tear and goes out bare; anything else is closed as one update.
void Presenter::CloseUpdate(const Update& u, bool full, int runs, std::string& out) {
  if (out.size() == u.body) {
    out.resize(u.begin);
  } else if (!full && runs <= 1 && (runs == 0 || u.slots_end == u.body)) {
    out.erase(u.begin, u.body - u.begin);
  } else {
    if (options_.synchronized) out += kSyncOff;
  }
}

void Presenter::Render(const platform::Frame& frame, const platform::Damage& damage,
                       std::string& out) {
  frame_ = frame;
  have_frame_ = true;
  if (TooSmall()) {
    if (!notice_shown_) RenderNotice(out);
    return;
  }
  notice_shown_ = false;

  UpdatePens(frame);
  const uint32_t border = options_.depth == ColourDepth::kMono ? kPenDefault : pens_.bg[0];
  if (border != border_) valid_ = false;
  // New colours may change the look of any cell; what the terminal shows is unknown
  // after a clear: every cell is looked at then, else only those the machine says.
  static const platform::Damage kAll = platform::Damage::All();
  const Looks looks = LooksOf(frame, !valid_ || damage.colours ? kAll : damage);
  const int left_out = ChooseLeftOut(frame, looks);
  if (left_out != left_out_) valid_ = false;  // the rows below it move
  left_out_ = left_out;
  const bool full = !valid_;
  const platform::Damage& seen = full || damage.colours ? kAll : damage;
  Update u;
  u.begin = out.size();
  if (options_.synchronized) out += kSyncOn;
  u.body = out.size();
  if (options_.depth == ColourDepth::kPalette) SetSlots(frame, out);
  // Some emulators (xterm) show a changed slot only in cells drawn after it: there every
  // cell is drawn again, in place (a clear or a window refresh would flash).
  const bool redraw = out.size() != u.body && !full && options_.redraw_after_slots;
  u.slots_end = out.size();
  SequenceWriter w{
      out, pen_, options_.charset, options_.erase_in_pen, options_.bright, options_.sgr_apart};
  bool all = full || redraw;
  if (full) {
    ClearToBorder(border, w);
    if (options_.erase_in_pen) {
      // The erase left blanks in the border's colour: only the other cells are drawn.
      Look blank;
      blank.glyph = ' ';
      blank.fg = kPenAny;
      blank.bg = border;
      looks_.fill(blank);
      all = redraw;
    }
  }
  const int runs = DrawChanged(looks, seen, all, w);
  // After a larger update, take up the colours of the cell under the cursor: the next
  // echo there then needs no background change.
  if (runs > 1 || full) w.SetPen(looks[CursorRow(frame) * kColumns + CursorColumn(frame)]);
  looks_ = looks;
  valid_ = true;
  PlaceCursor(frame, out);
  CloseUpdate(u, full, runs, out);
}

}  // namespace terminal
