// Draws the program's icon from its own logo: the first letters of the two halves of
// the name, S and Q, as the logo shows them (magenta, light magenta, dark-grey shadow),
// on a black screen with rounded corners.
//   icons OUTDIR SIZE...   writes OUTDIR/stormquill.svg and OUTDIR/SIZExSIZE.png each
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "hosts/test/png.h"
#include "platform/pc.h"

namespace {

// The logo's pixel columns (0-based) of the two letters, and its pixel lines they use:
// two lines a text row, upper and lower half of each cell.
struct Columns {
  int first, last;
};
constexpr Columns kLetters[] = {{4, 10}, {44, 51}};
constexpr int kFirstLine = 2;
constexpr int kLastLine = 17;
constexpr int kGap = 1;  // blank pixel columns between the letters

// A logo pixel is a ninth-column-wide, half-cell-high part of the 4:3 screen: taller than
// wide by 1.2 (9 x 8 pixels of 720x400, shown at 4:3).
constexpr double kPixelAspect = 1.2;
// Where the letters stand in the unit square, and the screen's corner radius.
constexpr double kLettersHeight = 0.70;
constexpr double kScreenMargin = 0.02;
constexpr double kCornerRadius = 0.14;

struct Rgb {
  uint8_t r, g, b;
};

// The PC's sixteen text colours at their power-on palette.
Rgb TextColour(int c) {
  if (c == 6) return {170, 85, 0};
  const uint8_t low = (c & 8) ? 85 : 0;
  return {static_cast<uint8_t>(((c & 4) ? 170 : 0) + low),
          static_cast<uint8_t>(((c & 2) ? 170 : 0) + low),
          static_cast<uint8_t>(((c & 1) ? 170 : 0) + low)};
}

// The logo as colour indices, 80 x 18 pixels, from the built-in text page.
struct Logo {
  static constexpr int kWidth = platform::kColumns;
  static constexpr int kHeight = 18;
  int pixels[kHeight][kWidth];
};

Logo ReadLogo() {
  Logo logo{};
  for (int row = 0; row < Logo::kHeight / 2; ++row) {
    for (int column = 0; column < Logo::kWidth; ++column) {
      const size_t at = (static_cast<size_t>(row) * platform::kColumns + column) * 2;
      const uint8_t code = app::LogoImage[at];
      const uint8_t attribute = app::LogoImage[at + 1];
      const int fore = attribute & 0x0F;
      const int back = (attribute >> 4) & 0x07;
      // Blank, full block, upper half block, lower half block.
      const bool upper = code == 219 || code == 223;
      const bool lower = code == 219 || code == 220;
      logo.pixels[2 * row][column] = upper ? fore : back;
      logo.pixels[2 * row + 1][column] = lower ? fore : back;
    }
  }
  return logo;
}

// The two letters side by side as colour indices, and where they stand in the unit square.
struct Letters {
  int width = 0, height = 0;
  std::vector<int> pixels;  // row after row
  double left = 0, top = 0, pixel_width = 0, pixel_height = 0;
  int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Letters PickLetters(const Logo& logo) {
  Letters l;
  l.width = -kGap;
  for (const Columns& c : kLetters) l.width += c.last - c.first + 1 + kGap;
  l.height = kLastLine - kFirstLine + 1;
  l.pixels.assign(static_cast<size_t>(l.width) * l.height, 0);
  int x = 0;
  for (const Columns& c : kLetters) {
    for (int line = kFirstLine; line <= kLastLine; ++line) {
      for (int column = c.first; column <= c.last; ++column) {
        l.pixels[static_cast<size_t>(line - kFirstLine) * l.width + x + column - c.first] =
            logo.pixels[line][column];
      }
    }
    x += c.last - c.first + 1 + kGap;
  }
  l.pixel_height = kLettersHeight / l.height;
  l.pixel_width = l.pixel_height / kPixelAspect;
  l.left = (1.0 - l.pixel_width * l.width) / 2;
  l.top = (1.0 - kLettersHeight) / 2;
  return l;
}

// The colour at a point of the letters' area; 0 (black) around them.
int ColourAt(const Letters& l, double x, double y) {
  const int column = static_cast<int>((x - l.left) / l.pixel_width);
  const int line = static_cast<int>((y - l.top) / l.pixel_height);
  if (x < l.left || y < l.top || column >= l.width || line >= l.height) return 0;
  return l.At(column, line);
}

bool InsideScreen(double x, double y) {
  const double lo = kScreenMargin + kCornerRadius, hi = 1.0 - kScreenMargin - kCornerRadius;
  if (x < kScreenMargin || x > 1.0 - kScreenMargin || y < kScreenMargin ||
      y > 1.0 - kScreenMargin) {
    return false;
  }
  const double dx = x < lo ? lo - x : (x > hi ? x - hi : 0);
  const double dy = y < lo ? lo - y : (y > hi ? y - hi : 0);
  return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

bool WriteSvg(const std::string& path, const Letters& l) {
  constexpr double kUnits = 256;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 256 256\">\n";
  char text[200];
  const double side = kUnits * (1 - 2 * kScreenMargin);
  std::snprintf(text, sizeof text,
                "  <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"%.2f\" "
                "fill=\"#000000\"/>\n",
                kUnits * kScreenMargin, kUnits * kScreenMargin, side, side, kUnits * kCornerRadius);
  svg += text;
  svg += "  <g shape-rendering=\"crispEdges\">\n";
  // One rectangle for each run of a colour along a line.
  for (int y = 0; y < l.height; ++y) {
    for (int x = 0; x < l.width;) {
      const int colour = l.At(x, y);
      int end = x + 1;
      while (end < l.width && l.At(end, y) == colour) ++end;
      if (colour != 0) {
        std::snprintf(
            text, sizeof text,
            "    <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n",
            kUnits * (l.left + l.pixel_width * x), kUnits * (l.top + l.pixel_height * y),
            kUnits * l.pixel_width * (end - x), kUnits * l.pixel_height,
            Hex(TextColour(colour)).c_str());
        svg += text;
      }
      x = end;
    }
  }
  svg += "  </g>\n</svg>\n";
  std::ofstream out(path, std::ios::binary);
  out << svg;
  return static_cast<bool>(out.flush());
}

// Each pixel the average of 8 x 8 samples of the picture.
std::vector<uint8_t> Render(int size, const Letters& letters) {
  constexpr int kSamples = 8;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          if (!InsideScreen(x, y)) continue;
          const Rgb c = TextColour(ColourAt(letters, x, y));
          r += c.r;
          g += c.g;
          b += c.b;
          ++a;
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      // Colour averaged over the covered samples (not darkened by the transparent ones).
      p[0] = static_cast<uint8_t>(a ? r / a : 0);
      p[1] = static_cast<uint8_t>(a ? g / a : 0);
      p[2] = static_cast<uint8_t>(a ? b / a : 0);
      p[3] = static_cast<uint8_t>(a * 255 / (kSamples * kSamples));
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: icons OUTDIR SIZE...\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const Letters letters = PickLetters(ReadLogo());
  if (!WriteSvg(dir + "/stormquill.svg", letters)) {
    std::fprintf(stderr, "icons: cannot write %s/stormquill.svg\n", dir.c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "icons: %s is no icon size (8 to 1024)\n", argv[i]);
      return 2;
    }
    const std::string path = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    if (!testhost::WritePngRgba(path, size, size, Render(size, letters))) {
      std::fprintf(stderr, "icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
