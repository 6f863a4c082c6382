// The single-line field editor: a window of Width cells over a text of up to MaxLen
// characters, with insert / overwrite, scrolling and a filter on typed characters.
#include <cstdint>

#include "input/input.h"
#include "platform/pc.h"
#include "platform/text.h"
#include "screen/screen.h"

namespace input {
namespace {

constexpr uint8_t kBell = 7;

constexpr char kLettersDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"";

// The working copy of one edit. Positions are 1-based; every position after the text,
// and any position past 255, holds the pad character.
struct Edit {
  uint8_t buf[Text::kCapacity + 2];
  int len = 0;
  int view_start = 1;
  int cursor = 1;

  uint8_t At(int pos) const { return pos >= 1 && pos <= Text::kCapacity ? buf[pos] : kPadChar; }
  void Load(const Text& text) {
    for (uint8_t& c : buf) c = kPadChar;
    len = text.Length();
    for (int i = 1; i <= len; ++i) buf[i] = text.At(i);
  }
  Text Stored() const {
    Text t;
    for (int i = 1; i <= len; ++i) t.Append(buf[i]);
    return t;
  }
};

uint8_t UpperCase(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

bool InSet(const Text& set, uint8_t c) {
  for (int i = 1; i <= set.Length(); ++i) {
    if (set.At(i) == c) return true;
  }
  return false;
}

// The console acts on these codes instead of drawing them; in a field they are shown
// as their glyphs, written straight into the cell under the console cursor.
bool ConsoleControl(uint8_t c) {
  return c == 7 || c == 8 || c == 10 || c == 13;
}

void DrawCell(uint8_t c) {
  if (!ConsoleControl(c)) {
    platform::ConsoleWrite(c);
    return;
  }
  int x = platform::WhereX();
  int y = platform::WhereY();
  Text glyph;
  glyph.Append(c);
  screen::WriteAttrAt(static_cast<uint8_t>(x), static_cast<uint8_t>(y), platform::TextAttr(),
                      glyph);
  if (x < platform::kColumns) platform::GotoXY(x + 1, y);
}

void Redraw(const Edit& e, uint8_t x, uint8_t y, uint8_t width, uint8_t attr, uint8_t insert_mode) {
  platform::GotoXY(x, y);
  uint8_t saved = platform::TextAttr();
  platform::SetTextAttr(attr);
  for (int i = 0; i < width; ++i) {
    uint8_t c = e.At(e.view_start + i);
    if (c == kPadChar) {
      platform::SetTextAttr(attr & 112);  // black on the field's background, no blink
      DrawCell(c);
      platform::SetTextAttr(attr);
    } else {
      DrawCell(c);
    }
  }
  platform::SetTextAttr(saved);
  platform::GotoXY(x + e.cursor - e.view_start, y);
  if (insert_mode != kOverwrite) {
    screen::CursorInsert();
  } else {
    screen::CursorNormal();
  }
}

void CursorRight(Edit& e, int width) {
  if (e.cursor == e.len + 1) return;
  // At or past the last visible cell the view moves along; "past" happens when a text
  // exactly as long as the field starts with the cursor just after it, and more is typed.
  if (e.cursor >= e.view_start + width - 1) ++e.view_start;
  ++e.cursor;
}

void CursorLeft(Edit& e) {
  if (e.cursor == 1) return;
  if (e.cursor == e.view_start) --e.view_start;
  --e.cursor;
}

void CursorEnd(Edit& e, int width, int max_len) {
  e.cursor = e.len < max_len ? e.len + 1 : e.len;
  if (e.cursor < 1) e.cursor = 1;  // an empty text with no room still has position 1
  if (e.cursor > width) {
    e.view_start = e.cursor - width + 1;
  } else if (e.cursor < e.view_start) {
    e.view_start = e.cursor;  // a full text's last character may lie left of a scrolled view
  }
}

void DeleteAt(Edit& e, int pos) {
  for (int i = pos; i < e.len; ++i) e.buf[i] = e.buf[i + 1];
  e.buf[e.len] = kPadChar;
  --e.len;
}

void TypeChar(Edit& e, uint8_t c, const Text& set, int width, int max_len, uint8_t insert_mode) {
  if (!FieldTakes(c, set)) {
    platform::ConsoleWrite(kBell);
    return;
  }
  if (e.cursor > e.len || insert_mode != kOverwrite) {
    if (e.len + 1 > max_len) return;
    for (int i = e.len; i >= e.cursor; --i) e.buf[i + 1] = e.buf[i];
    e.buf[e.cursor] = c;
    ++e.len;
  } else {
    if (e.len > max_len) return;
    e.buf[e.cursor] = c;
  }
  if (e.cursor < max_len) CursorRight(e, width);
}

}  // namespace

Text CharSetText(uint8_t kind) {
  Text set;
  switch (kind) {
    case kCharSetText:
      set = Text(kLettersDigits) + Text("\x9C$%^&*()_+=-][{]#~@':;?/>.<,|\\ ");
      for (int c = 127; c <= 255; ++c) set.Append(static_cast<uint8_t>(c));
      for (int c = 1; c <= 31; ++c) set.Append(static_cast<uint8_t>(c));
      break;
    case kCharSetLetters:
      set = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      break;
    case kCharSetDigits:
      set = "0123456789";
      break;
    case kCharSetReal:
      set = "0123456789+-E.";
      break;
    case kCharSetPath:
      set = Text(kLettersDigits) + Text("\x9C$%^&*()_+=-~@/.:\\");
      break;
    case kCharSetPhone:
      set = "-,()0123456789";
      break;
    case kCharSetInteger:
      set = "0123456789+-";
      break;
    default:  // kCharSetNone, and kinds from kCharSetKinds on
      break;
  }
  return set;
}

void EditField(uint8_t x, uint8_t y, uint8_t width, uint8_t max_len, Text& text, uint8_t char_set,
               uint8_t& mode, uint8_t& insert_mode, uint8_t attr) {
  Edit e;
  e.Load(text);
  e.view_start = 1;
  e.cursor = e.len > width ? 1 : e.len + 1;
  const Text set = CharSetText(char_set);
  const bool moves = mode != kModeTypingOnly;  // the mode on entry holds for the whole edit
  const bool lone = mode == kModeLoneField;

  bool done = false;
  while (!done) {
    Redraw(e, x, y, width, attr, insert_mode);
    uint8_t key = 0;
    bool extended = WaitKey(key);
    SetLastKey(key);
    if (extended) {
      switch (key) {
        case platform::kScanUp:
        case platform::kScanDown:
          if (!lone) {
            text = e.Stored();
            mode = key == platform::kScanUp ? kExitUp : kExitDown;
            done = true;
          }
          break;
        case platform::kScanF3:
          e.Load(text);
          e.cursor = 1;
          e.view_start = 1;
          break;
        case platform::kScanLeft:
          if (moves) CursorLeft(e);
          break;
        case platform::kScanRight:
          if (moves) CursorRight(e, width);
          break;
        case platform::kScanHome:
          if (moves) e.view_start = e.cursor = 1;
          break;
        case platform::kScanEnd:
          if (moves) CursorEnd(e, width, max_len);
          break;
        case platform::kScanIns:
          if (moves) {
            insert_mode = insert_mode == kOverwrite ? kInsert : kOverwrite;
            if (insert_mode != kOverwrite) {
              screen::CursorInsert();
            } else {
              screen::CursorNormal();
            }
          }
          break;
        case platform::kScanDel:
          if (moves && e.len > 0 && e.cursor <= e.len) DeleteAt(e, e.cursor);
          break;
        default:
          break;
      }
      continue;
    }
    switch (key) {
      case platform::kKeyEnter:
        text = e.Stored();
        if (!lone) mode = kExitEnter;
        done = true;
        break;
      case platform::kKeyEsc:
        if (!lone) mode = kExitEsc;
        done = true;
        break;
      case platform::kKeyTab:
        text = e.Stored();
        mode = kExitDown;
        done = true;
        break;
      case platform::kKeyBackspace:
        if (moves && e.len > 0 && e.cursor > 1) {
          DeleteAt(e, e.cursor - 1);
          CursorLeft(e);
        }
        break;
      default:
        TypeChar(e, key, set, width, max_len, insert_mode);
        break;
    }
  }
  Redraw(e, x, y, width, platform::TextAttr(), insert_mode);
}

bool FieldTakes(uint8_t c, const Text& set) {
  if (c == 0 || c == platform::kKeyBackspace || c == platform::kKeyTab ||
      c == platform::kKeyEnter || c == platform::kKeyEsc) {
    return false;
  }
  return InSet(set, UpperCase(c));
}

}  // namespace input
