#include "hosts/terminal/glyphs.h"

#include <cstring>
#include <string>

#include "platform/charset/cp437.h"

namespace terminal {

namespace {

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
// In code page 437 the letters Ç to ƒ (0x80-0x9F) share their bytes with the C1 controls:
// they are written as their unaccented letters (£ in DEC line drawing).
constexpr char kCp437C1LookAlike[] = "CueaaaaceeeiiiAAEaAooouuyOUc}YPf";
static_assert(sizeof(kFallbackLow) == 33 && sizeof(kFallbackHigh) == 130 &&
              sizeof(kCp437C1LookAlike) == 33);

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
  GlyphBytes whole[256];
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
      // The code page's own bytes, but never one a terminal may take as a control: C0,
      // DEL and C1 are written as their look-alikes.
      GlyphBytes& p = cp437[code];
      if (code < 32 || code == 127) {
        p = f;
      } else if (code >= 0x80 && code < 0xA0) {
        p.bytes[0] = kCp437C1LookAlike[code - 0x80];
        p.len = 1;
        p.dec = code == 156;
      } else {
        p.bytes[0] = static_cast<char>(code);
        p.len = 1;
        p.dec = false;
      }
      GlyphBytes& w = whole[code];
      w = p;
      if (code >= 0x80) {
        w.bytes[0] = static_cast<char>(code);
      } else if (f.dec) {
        w.bytes[0] = '*';  // a diamond or a bullet, in ASCII
      }
      w.dec = false;
    }
  }
};

}  // namespace

const GlyphBytes& GlyphFor(uint8_t code, Charset charset) {
  static const GlyphTable table;
  return charset == Charset::kUtf8         ? table.utf8[code]
         : charset == Charset::kCp437      ? table.cp437[code]
         : charset == Charset::kCp437Whole ? table.whole[code]
                                           : table.fallback[code];
}

}  // namespace terminal
