#include "tests/support/linux_console.h"

#include <algorithm>
#include <sstream>

namespace sqtest {

namespace {

// The kernel's default palette, in ANSI order.
constexpr Rgb kDefaultPalette[16] = {
    {0x00, 0x00, 0x00}, {0xaa, 0x00, 0x00}, {0x00, 0xaa, 0x00}, {0xaa, 0x55, 0x00},
    {0x00, 0x00, 0xaa}, {0xaa, 0x00, 0xaa}, {0x00, 0xaa, 0xaa}, {0xaa, 0xaa, 0xaa},
    {0x55, 0x55, 0x55}, {0xff, 0x55, 0x55}, {0x55, 0xff, 0x55}, {0xff, 0xff, 0x55},
    {0x55, 0x55, 0xff}, {0xff, 0x55, 0xff}, {0x55, 0xff, 0xff}, {0xff, 0xff, 0xff},
};
// ANSI colour number to VGA colour number (its own inverse).
constexpr uint8_t kColourTable[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The VT100 graphics map of G0/G1, 0x5f to 0x7e, as the console's translation table has it.
constexpr char32_t kGraphics[32] = {
    0x00a0, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2591, 0x240b,
    0x2518, 0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c,
    0x2524, 0x2534, 0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7,
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

LinuxConsole::LinuxConsole(bool utf8, int cols, int rows, bool blink_is_bright)
    : utf8_(utf8), cols_(cols), rows_(rows), blink_is_bright_(blink_is_bright) {
  std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), palette_.begin());
}

Rgb LinuxConsole::VgaColour(int vga) const {
  return palette_[kColourTable[vga & 15]];
}

char32_t LinuxConsole::Char(int x, int y) const {
  return At(x - 1, y - 1).ch;
}

// A framebuffer console draws the blink bit as the background's bright bit.
Rgb LinuxConsole::Fg(int x, int y) const {
  return VgaColour(At(x - 1, y - 1).attr & 0x0f);
}

Rgb LinuxConsole::Bg(int x, int y) const {
  return VgaColour((At(x - 1, y - 1).attr >> 4) & (blink_is_bright_ ? 0x0f : 0x07));
}

uint8_t LinuxConsole::Attr() const {
  uint8_t a = colour_;
  if (intensity_ == 0) a = static_cast<uint8_t>((a & 0xf0) | 0x08);  // the half-bright colour
  if (reverse_) a = static_cast<uint8_t>((a & 0x88) | (((a >> 4) | (a << 4)) & 0x77));
  if (blink_) a ^= 0x80;
  if (intensity_ == 2) a ^= 0x08;
  return a;
}

uint8_t LinuxConsole::EraseAttr() const {
  uint8_t a = colour_;
  if (blink_) a ^= 0x80;
  return a;
}

void LinuxConsole::Erase(int from, int to) {
  for (int i = std::max(from, 0); i < std::min(to, cols_ * rows_); ++i) {
    cells_[static_cast<size_t>(i)] = Cell{' ', EraseAttr()};
  }
}

void LinuxConsole::Feed(std::string_view bytes) {
  for (char byte : bytes) {
    auto c = static_cast<uint8_t>(byte);
    // Controls act in every state but a palette string's.
    if (c < 0x20 || c == 0x7f) {
      if (c == 0x18 || c == 0x1a) {
        state_ = State::kNormal;
        continue;
      }
      if (c == 0x1b) {
        state_ = State::kEsc;
        continue;
      }
      Control(c);
      continue;
    }
    switch (state_) {
      case State::kNormal:
        if (utf8_) {
          if ((c & 0xc0) == 0x80) {
            if (utf_count_ == 0) {
              Print(0xfffd);
              continue;
            }
            utf_char_ = (utf_char_ << 6) | (c & 0x3f);
            if (--utf_count_ == 0) Print(utf_char_);
            continue;
          }
          if (utf_count_ != 0) {
            utf_count_ = 0;
            Print(0xfffd);
          }
          if (c < 0x80) {
            Print(c);
          } else if ((c & 0xe0) == 0xc0) {
            utf_count_ = 1;
            utf_char_ = c & 0x1f;
          } else if ((c & 0xf0) == 0xe0) {
            utf_count_ = 2;
            utf_char_ = c & 0x0f;
          } else if ((c & 0xf8) == 0xf0) {
            utf_count_ = 3;
            utf_char_ = c & 0x07;
          } else {
            Print(0xfffd);
          }
        } else if (g_dec_[shift_] && c >= 0x5f && c <= 0x7e) {
          Print(kGraphics[c - 0x5f]);
        } else {
          Print(c);  // Latin-1
        }
        break;
      case State::kEsc:
        state_ = State::kNormal;
        switch (c) {
          case '[':
            state_ = State::kCsi;
            question_ = false;
            nparams_ = 0;
            std::fill(std::begin(params_), std::end(params_), 0);
            break;
          case ']':
            state_ = State::kOscStart;
            break;
          case '(':
          case ')':
            charset_target_ = c == '(' ? 0 : 1;
            state_ = State::kCharset;
            break;
          case '7':
            saved_x_ = x_;
            saved_y_ = y_;
            break;
          case '8':
            x_ = saved_x_;
            y_ = saved_y_;
            need_wrap_ = false;
            break;
          case 'c':
            *this = LinuxConsole(utf8_, cols_, rows_, blink_is_bright_);
            break;
          default:
            break;
        }
        break;
      case State::kCharset:
        g_dec_[charset_target_] = c == '0';
        state_ = State::kNormal;
        break;
      case State::kOscStart:
        if (c == 'P') {
          palette_text_.clear();
          state_ = State::kPalette;
        } else if (c == 'R') {
          std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), palette_.begin());
          ++palette_resets_;
          state_ = State::kNormal;
        } else {
          state_ = State::kNormal;  // anything else: the rest is text
          Print(c);
        }
        break;
      case State::kPalette:
        if (Hex(static_cast<char>(c)) < 0) {
          state_ = State::kNormal;
          Print(c);
          break;
        }
        palette_text_ += static_cast<char>(c);
        if (palette_text_.size() == 7) {
          int n = Hex(palette_text_[0]);
          auto pair = [&](int at) {
            return static_cast<uint8_t>(Hex(palette_text_[static_cast<size_t>(at)]) * 16 +
                                        Hex(palette_text_[static_cast<size_t>(at + 1)]));
          };
          palette_[static_cast<size_t>(n)] = Rgb{pair(1), pair(3), pair(5)};
          state_ = State::kNormal;
        }
        break;
      case State::kCsi:
        if (c == '?' && nparams_ == 0 && params_[0] == 0) {
          question_ = true;
        } else if (c >= '0' && c <= '9') {
          params_[nparams_] = std::min(params_[nparams_] * 10 + (c - '0'), 9999);
        } else if (c == ';') {
          if (nparams_ < 15) ++nparams_;
        } else if (c >= 0x20 && c <= 0x2f) {
          state_ = State::kCsiIgnore;  // intermediates: not a sequence the console knows
        } else if (c == '>' || c == '=' || c == '<') {
          state_ = State::kCsiIgnore;
        } else {
          ++nparams_;
          state_ = State::kNormal;
          Csi(c);
        }
        break;
      case State::kCsiIgnore:
        if (c >= 0x40 && c <= 0x7e) state_ = State::kNormal;
        break;
    }
  }
}

void LinuxConsole::Control(uint8_t c) {
  switch (c) {
    case 0x08:
      if (x_ > 0) --x_;
      need_wrap_ = false;
      break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
      if (y_ + 1 < rows_) ++y_;
      need_wrap_ = false;
      break;
    case 0x0d:
      x_ = 0;
      need_wrap_ = false;
      break;
    case 0x0e:
      shift_ = 1;
      break;
    case 0x0f:
      shift_ = 0;
      break;
    default:
      break;
  }
}

void LinuxConsole::Print(char32_t c) {
  if (need_wrap_ && autowrap_) {
    x_ = 0;
    if (y_ + 1 < rows_) ++y_;
    need_wrap_ = false;
  }
  At(x_, y_) = Cell{c, Attr()};
  if (x_ + 1 < cols_) {
    ++x_;
  } else {
    need_wrap_ = autowrap_;
  }
}

void LinuxConsole::Csi(uint8_t final) {
  auto p = [&](int i, int fallback) {
    return i < nparams_ && params_[i] > 0 ? params_[i] : fallback;
  };
  auto goto_xy = [&](int x, int y) {
    x_ = std::clamp(x, 0, cols_ - 1);
    y_ = std::clamp(y, 0, rows_ - 1);
    need_wrap_ = false;
  };
  if (question_) {
    if (final == 'c') {
      cursor_form_ = params_[0];
      return;
    }
    for (int i = 0; i < nparams_; ++i) {
      bool on = final == 'h';
      if (final != 'h' && final != 'l') return;
      if (params_[i] == 25) cursor_visible_ = on;
      if (params_[i] == 7) autowrap_ = on;
    }
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      goto_xy(p(1, 1) - 1, p(0, 1) - 1);
      break;
    case 'A':
      goto_xy(x_, y_ - p(0, 1));
      break;
    case 'B':
    case 'e':
      goto_xy(x_, y_ + p(0, 1));
      break;
    case 'C':
    case 'a':
      goto_xy(x_ + p(0, 1), y_);
      break;
    case 'D':
      goto_xy(x_ - p(0, 1), y_);
      break;
    case 'G':
    case '`':
      goto_xy(p(0, 1) - 1, y_);
      break;
    case 'd':
      goto_xy(x_, p(0, 1) - 1);
      break;
    case 'J': {
      int at = y_ * cols_ + x_;
      if (params_[0] == 0) Erase(at, cols_ * rows_);
      if (params_[0] == 1) Erase(0, at + 1);
      if (params_[0] == 2 || params_[0] == 3) Erase(0, cols_ * rows_);
      need_wrap_ = false;
      break;
    }
    case 'K': {
      int row = y_ * cols_;
      if (params_[0] == 0) Erase(row + x_, row + cols_);
      if (params_[0] == 1) Erase(row, row + x_ + 1);
      if (params_[0] == 2) Erase(row, row + cols_);
      need_wrap_ = false;
      break;
    }
    case 'X': {
      int at = y_ * cols_ + x_;
      Erase(at, at + std::min(p(0, 1), cols_ - x_));
      need_wrap_ = false;
      break;
    }
    case 'm':
      Sgr();
      break;
    case 's':
      saved_x_ = x_;
      saved_y_ = y_;
      break;
    case 'u':
      goto_xy(saved_x_, saved_y_);
      break;
    default:
      break;
  }
}

void LinuxConsole::Sgr() {
  for (int i = 0; i < nparams_; ++i) {
    int v = params_[i];
    switch (v) {
      case 0:
        colour_ = 0x07;
        intensity_ = 1;
        blink_ = reverse_ = underline_ = italic_ = false;
        break;
      case 1:
        intensity_ = 2;
        break;
      case 2:
        intensity_ = 0;
        break;
      case 3:
        italic_ = true;
        break;
      case 4:
        underline_ = true;
        break;
      case 5:
        blink_ = true;
        break;
      case 7:
        reverse_ = true;
        break;
      case 22:
        intensity_ = 1;
        break;
      case 23:
        italic_ = false;
        break;
      case 24:
        underline_ = false;
        break;
      case 25:
        blink_ = false;
        break;
      case 27:
        reverse_ = false;
        break;
      case 38:
      case 48:
        // 38;5;n and 38;2;r;g;b: not sent to the console here; skipped whole.
        if (i + 1 < nparams_) i += params_[i + 1] == 2 ? 4 : (params_[i + 1] == 5 ? 2 : 1);
        break;
      case 39:
        colour_ = static_cast<uint8_t>((colour_ & 0xf0) | 0x07);
        break;
      case 49:
        colour_ = static_cast<uint8_t>(colour_ & 0x0f);
        break;
      default:
        if (v >= 90 && v <= 107) {
          if (v < 100) intensity_ = 2;
          v -= 60;
        }
        if (v >= 30 && v <= 37) {
          colour_ = static_cast<uint8_t>(kColourTable[v - 30] | (colour_ & 0xf0));
        } else if (v >= 40 && v <= 47) {
          colour_ = static_cast<uint8_t>((kColourTable[v - 40] << 4) | (colour_ & 0x0f));
        }
        break;
    }
  }
}

std::string LinuxConsole::Dump() const {
  std::ostringstream out;
  for (int y = 0; y < rows_; ++y) {
    out << (y + 1 < 10 ? " " : "") << y + 1 << " ";
    for (int x = 0; x < cols_; ++x) {
      char32_t c = At(x, y).ch;
      out << (c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace sqtest
