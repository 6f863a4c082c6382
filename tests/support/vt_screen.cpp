#include "tests/support/vt_screen.h"

#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charset/cp437.h"

namespace sqtest {

namespace {

VTermScreenCell CellAt(VTermScreen* screen, int x, int y) {
  VTermScreenCell cell{};
  VTermPos pos{y - 1, x - 1};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}

Rgb ToRgb(VTermScreen* screen, VTermColor c) {
  vterm_screen_convert_color_to_rgb(screen, &c);
  return {c.rgb.red, c.rgb.green, c.rgb.blue};
}

int IndexOf(VTermColor c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
}

}  // namespace

VtScreen::VtScreen(int cols, int rows) : cols_(cols), rows_(rows) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      return OnTermProp(prop, val, user);
    };
    cb.bell = &VtScreen::OnBell;
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  static VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks cb{};
    cb.osc = &VtScreen::OnOsc;
    return cb;
  }();
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
  vterm_output_set_callback(vt_, &VtScreen::OnOutput, this);
  for (int i = 0; i < 16; ++i) initial_[i] = Slot(i);
}

void VtScreen::OnOutput(const char* bytes, size_t size, void* self) {
  static_cast<VtScreen*>(self)->replies_.append(bytes, size);
}

std::string VtScreen::TakeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

Rgb VtScreen::Slot(int i) const {
  VTermColor c;
  vterm_state_get_palette_color(vterm_obtain_state(vt_), i, &c);
  return ToRgb(screen_, c);
}

// OSC 4 (set or query slots, pairs of index and colour) and OSC 104 (reset them all).
int VtScreen::OnOsc(const char* command, size_t size, void* self) {
  auto* s = static_cast<VtScreen*>(self);
  std::string text(command, size);
  VTermState* state = vterm_obtain_state(s->vt_);
  if (text == "104") {
    for (int i = 0; i < 16; ++i) {
      VTermColor c;
      vterm_color_rgb(&c, s->initial_[i].r, s->initial_[i].g, s->initial_[i].b);
      vterm_state_set_palette_color(state, i, &c);
    }
    ++s->slot_resets_;
    return 1;
  }
  if (text.rfind("4;", 0) != 0) return 0;
  size_t pos = 2;
  while (pos < text.size()) {
    size_t semi = text.find(';', pos);
    if (semi == std::string::npos) break;
    int index = std::atoi(text.substr(pos, semi - pos).c_str());
    size_t end = text.find(';', semi + 1);
    std::string value = text.substr(semi + 1, end == std::string::npos ? end : end - semi - 1);
    unsigned r = 0, g = 0, b = 0;
    if (value == "?" && s->answer_palette_ && index >= 0 && index < 256) {
      Rgb c = s->Slot(index);
      char reply[48];
      std::snprintf(reply, sizeof reply, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", index,
                    c.r, c.r, c.g, c.g, c.b, c.b);
      s->replies_ += reply;
    } else if (std::sscanf(value.c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b) == 3 && index >= 0 &&
               index < 256) {
      VTermColor c;
      vterm_color_rgb(&c, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                      static_cast<uint8_t>(b));
      vterm_state_set_palette_color(state, index, &c);
      ++s->slot_sets_;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return 1;
}

VtScreen::~VtScreen() {
  vterm_free(vt_);
}

int VtScreen::OnTermProp(int prop, const void* value, void* self) {
  auto* s = static_cast<VtScreen*>(self);
  const auto* v = static_cast<const VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      s->cursor_visible_ = v->boolean;
      break;
    case VTERM_PROP_ALTSCREEN:
      s->alt_screen_ = v->boolean;
      break;
    case VTERM_PROP_CURSORSHAPE:
      s->shape_ = v->number == VTERM_PROP_CURSORSHAPE_BLOCK       ? Shape::kBlock
                  : v->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? Shape::kUnderline
                                                                  : Shape::kBar;
      break;
    default:
      break;
  }
  return 1;
}

int VtScreen::OnBell(void* self) {
  ++static_cast<VtScreen*>(self)->bells_;
  return 1;
}

void VtScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtScreen::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
}

char32_t VtScreen::Char(int x, int y) const {
  uint32_t c = CellAt(screen_, x, y).chars[0];
  return c == 0 ? U' ' : static_cast<char32_t>(c);
}

bool VtScreen::OneColour(int x, int y, Rgb& c) const {
  char32_t ch = Char(x, y);
  if (ch == U' ') {
    c = Bg(x, y);
    return true;
  }
  if (ch == U'\u2588' && !Blink(x, y)) {
    c = Fg(x, y);
    return true;
  }
  return false;
}

int VtScreen::OneColourIndex(int x, int y) const {
  char32_t ch = Char(x, y);
  if (ch == U' ') return BgIndex(x, y);
  if (ch == U'\u2588' && !Blink(x, y)) return FgIndex(x, y);
  return -1;
}

std::string VtScreen::Utf8(int x, int y) const {
  std::string s;
  VTermScreenCell cell = CellAt(screen_, x, y);
  if (cell.chars[0] == 0) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
    platform::AppendUtf8(s, cell.chars[i]);
  }
  return s;
}

int VtScreen::Cp437(int x, int y) const {
  return platform::UnicodeToCp437(Char(x, y));
}

std::string VtScreen::Row(int y) const {
  std::string s;
  for (int x = 1; x <= cols_; ++x) s += Utf8(x, y);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Rgb VtScreen::Fg(int x, int y) const {
  return ToRgb(screen_, CellAt(screen_, x, y).fg);
}
Rgb VtScreen::Bg(int x, int y) const {
  return ToRgb(screen_, CellAt(screen_, x, y).bg);
}

bool VtScreen::FgDefault(int x, int y) const {
  VTermColor c = CellAt(screen_, x, y).fg;
  return VTERM_COLOR_IS_DEFAULT_FG(&c);
}

bool VtScreen::BgDefault(int x, int y) const {
  VTermColor c = CellAt(screen_, x, y).bg;
  return VTERM_COLOR_IS_DEFAULT_BG(&c);
}

int VtScreen::FgIndex(int x, int y) const {
  return IndexOf(CellAt(screen_, x, y).fg);
}
int VtScreen::BgIndex(int x, int y) const {
  return IndexOf(CellAt(screen_, x, y).bg);
}
bool VtScreen::Blink(int x, int y) const {
  return CellAt(screen_, x, y).attrs.blink;
}

int VtScreen::CursorX() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtScreen::CursorY() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string VtScreen::Dump() const {
  std::string s;
  char head[64];
  for (int y = 1; y <= rows_; ++y) {
    std::snprintf(head, sizeof head, "%2d|", y);
    s += head;
    s += Row(y);
    s += '\n';
  }
  std::snprintf(head, sizeof head, "cursor %d,%d %s%s\n", CursorX(), CursorY(),
                cursor_visible_ ? "shown" : "hidden", alt_screen_ ? ", alternate screen" : "");
  s += head;
  return s;
}

std::string Cells(const VtScreen& s, int x, int y, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s.Utf8(x + i, y);
  return out;
}

}  // namespace sqtest
