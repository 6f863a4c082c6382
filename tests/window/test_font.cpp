#include "tests/window/test_font.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <string>

#include "platform/charset/cp437.h"

namespace wintest {
namespace {

// Arms of the line-drawing codes B3h..DAh: up, down, left, right; 1 single, 2 double.
constexpr const char* kArms[] = {"1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",
                                 "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",
                                 "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",
                                 "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",
                                 "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101"};

using Glyph = std::array<uint8_t, 16>;  // rows, most significant bit leftmost

void Set(Glyph& g, int x, int y) {
  g[y] = static_cast<uint8_t>(g[y] | (0x80 >> x));
}

Glyph LineGlyph(uint8_t code) {
  const char* arms = kArms[code - 0xB3];
  Glyph g{};
  const int cx = 3, cy = 7;
  auto vertical = [&](int from, int to, char kind) {
    for (int y = from; y <= to; ++y) {
      if (kind == '1') Set(g, cx, y);
      if (kind == '2') Set(g, cx - 1, y), Set(g, cx + 2, y);
    }
  };
  auto horizontal = [&](int from, int to, char kind) {
    for (int x = from; x <= to; ++x) {
      if (kind == '1') Set(g, x, cy);
      if (kind == '2') Set(g, x, cy - 1), Set(g, x, cy + 2);
    }
  };
  vertical(0, cy + 2, arms[0]);
  vertical(cy - 1, 15, arms[1]);
  horizontal(0, cx + 2, arms[2]);
  horizontal(cx - 1, 7, arms[3]);
  return g;
}

Glyph BlockGlyph(uint8_t code) {
  Glyph g{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (code) {
        case 0xB0:
          on = (x + y) % 4 == 0;
          break;
        case 0xB1:
          on = (x + y) % 2 == 0;
          break;
        case 0xB2:
          on = (x + y) % 4 != 0;
          break;
        case 0xDB:
          on = true;
          break;
        case 0xDC:
          on = y >= 8;
          break;
        case 0xDD:
          on = x < 4;
          break;
        case 0xDE:
          on = x >= 4;
          break;
        case 0xDF:
          on = y < 8;
          break;
        default:
          break;
      }
      if (on) Set(g, x, y);
    }
  }
  return g;
}

// Any other code: its eight bits as bars, long for 1 and a dot for 0, under a top mark.
Glyph PatternGlyph(uint8_t code) {
  Glyph g{};
  if (code == 0 || code == 0x20 || code == 0xFF) return g;
  Set(g, 1, 2), Set(g, 6, 2);
  for (int bit = 0; bit < 8; ++bit) {
    int y = 4 + bit;
    if (code >> bit & 1) {
      for (int x = 1; x <= 6; ++x) Set(g, x, y);
    } else {
      Set(g, 1, y);
    }
  }
  return g;
}

Glyph GlyphOf(uint8_t code) {
  if (code >= 0xB3 && code <= 0xDA) return LineGlyph(code);
  if ((code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF)) return BlockGlyph(code);
  return PatternGlyph(code);
}

// Glyph g holds this code: a shuffle, as 7 is odd.
uint8_t CodeAtGlyph(int g) {
  return static_cast<uint8_t>(g * 7 + 3);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int TestFontGlyphOf(uint8_t code) {
  for (int g = 0; g < 256; ++g) {
    if (CodeAtGlyph(g) == code) return g;
  }
  return -1;
}

std::vector<uint8_t> MakeTestFont(const TestFontOptions& o) {
  std::vector<uint8_t> out;
  if (o.version == 1) {
    out = {0x36, 0x04, static_cast<uint8_t>(o.unicode_table ? 0x02 : 0x00),
           static_cast<uint8_t>(o.height)};
  } else {
    out = {0x72, 0xB5, 0x4A, 0x86};
    Put32(out, 0);
    Put32(out, 32);
    Put32(out, o.unicode_table ? 1 : 0);
    Put32(out, 256);
    Put32(out, static_cast<uint32_t>(o.height));
    Put32(out, static_cast<uint32_t>(o.height));
    Put32(out, 8);
  }
  for (int g = 0; g < 256; ++g) {
    uint8_t code = o.unicode_table ? CodeAtGlyph(g) : static_cast<uint8_t>(g);
    Glyph glyph = GlyphOf(code);
    // A shorter font keeps the rows around the middle line, where the lines cross.
    int skip = (16 - o.height) / 2;
    for (int y = 0; y < o.height; ++y) {
      int from = y + skip;
      out.push_back(from >= 0 && from < 16 ? glyph[from] : 0);
    }
  }
  if (o.unicode_table) {
    for (int g = 0; g < 256; ++g) {
      uint8_t code = CodeAtGlyph(g);
      std::vector<char32_t> points;
      if (code != kTestFontMissingCode) points.push_back(platform::Cp437ToUnicode(code));
      if (code == 'A') points.push_back(0x391);  // a second character for one glyph
      for (char32_t c : points) {
        if (o.version == 1) {
          out.push_back(static_cast<uint8_t>(c));
          out.push_back(static_cast<uint8_t>(c >> 8));
        } else {
          std::string utf8;
          platform::AppendUtf8(utf8, c);
          out.insert(out.end(), utf8.begin(), utf8.end());
        }
      }
      if (code == 'A') {  // a combining sequence, which must not map a single character
        if (o.version == 1) {
          out.insert(out.end(), {0xFE, 0xFF, 'E', 0, 0x01, 0x03});
        } else {
          out.insert(out.end(), {0xFE, 'E', 0xCC, 0x81});
        }
      }
      if (o.version == 1) {
        out.insert(out.end(), {0xFF, 0xFF});
      } else {
        out.push_back(0xFF);
      }
    }
  }
  return o.gzip ? Gzip(out) : out;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string WriteTestFont(const std::filesystem::path& dir) {
  std::string path = (dir / "test.psf").string();
  auto bytes = MakeTestFont();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

}  // namespace wintest
