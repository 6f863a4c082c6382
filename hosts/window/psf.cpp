#include "hosts/window/psf.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "hosts/posix/read_file.h"
#include "platform/charset/cp437.h"

namespace window {
namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Has512 = 0x01;
constexpr uint8_t kPsf1HasTable = 0x02;
constexpr uint8_t kPsf1HasSequences = 0x04;
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr int kMaxGlyphSide = 64;
constexpr uint32_t kMaxGlyphs = 65536;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string Fail(const std::string& name, const std::string& what) {
  return name + ": " + what;
}

// Inflates a gzip stream, refusing more than kMaxFontBytes.
bool Gunzip(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& what) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    what = "cannot start decompression";
    return false;
  }
  out.clear();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t chunk[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > kMaxFontBytes) {
      inflateEnd(&z);
      what = "too large when decompressed (over " + std::to_string(kMaxFontBytes) + " bytes)";
      return false;
    }
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    what = rc == Z_DATA_ERROR ? "damaged gzip data" : "gzip data ends early";
    return false;
  }
  return true;
}

void Map(Font& font, char32_t ch, int glyph) {
  font.unicode.emplace(ch, glyph);  // the first glyph listed for a character wins
}

bool ReadPsf1Table(const uint8_t* p, const uint8_t* end, Font& font, std::string& what) {
  for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (end - p < 2) {
        what = "the Unicode table ends at glyph " + std::to_string(glyph) + " of " +
               std::to_string(font.glyph_count);
        return false;
      }
      uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
      p += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) in_sequence = true;  // combining sequences are not single characters
      if (!in_sequence) Map(font, v, glyph);
    }
  }
  return true;
}

bool ReadPsf2Table(const uint8_t* p, const uint8_t* end, Font& font, std::string& what) {
  for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (p == end) {
        what = "the Unicode table ends at glyph " + std::to_string(glyph) + " of " +
               std::to_string(font.glyph_count);
        return false;
      }
      if (*p == 0xFF) {
        ++p;
        break;
      }
      if (*p == 0xFE) {
        in_sequence = true;
        ++p;
        continue;
      }
      platform::Utf8Char c = platform::DecodeUtf8(p, static_cast<size_t>(end - p));
      if (c.status != platform::Utf8Char::kChar) {
        what = "bad UTF-8 in the Unicode table at glyph " + std::to_string(glyph);
        return false;
      }
      p += c.used;
      if (!in_sequence) Map(font, c.ch, glyph);
    }
  }
  return true;
}

bool CheckGlyphData(size_t available, Font& font, std::string& what) {
  size_t need = static_cast<size_t>(font.glyph_count) * font.height * font.row_bytes;
  if (available < need) {
    what = "truncated: " + std::to_string(font.glyph_count) + " glyphs of " +
           std::to_string(font.width) + "x" + std::to_string(font.height) + " need " +
           std::to_string(need) + " bytes, " + std::to_string(available) + " are there";
    return false;
  }
  return true;
}

bool ParsePsf1(const uint8_t* d, size_t size, Font& font, std::string& what) {
  if (size < 4) {
    what = "truncated PSF1 header";
    return false;
  }
  uint8_t mode = d[2];
  font.width = 8;
  font.height = d[3];
  font.row_bytes = 1;
  font.glyph_count = (mode & kPsf1Has512) ? 512 : 256;
  if (font.height < 1 || font.height > kMaxGlyphSide) {
    what = "glyph height " + std::to_string(font.height) + " is out of range (1 to " +
           std::to_string(kMaxGlyphSide) + ")";
    return false;
  }
  if (!CheckGlyphData(size - 4, font, what)) return false;
  size_t glyph_bytes = static_cast<size_t>(font.glyph_count) * font.height;
  font.glyphs.assign(d + 4, d + 4 + glyph_bytes);
  font.has_unicode_table = (mode & (kPsf1HasTable | kPsf1HasSequences)) != 0;
  if (!font.has_unicode_table) return true;
  return ReadPsf1Table(d + 4 + glyph_bytes, d + size, font, what);
}

bool ParsePsf2(const uint8_t* d, size_t size, Font& font, std::string& what) {
  if (size < 32) {
    what = "truncated PSF2 header";
    return false;
  }
  uint32_t version = Le32(d + 4);
  uint32_t header = Le32(d + 8);
  uint32_t flags = Le32(d + 12);
  uint32_t count = Le32(d + 16);
  uint32_t char_size = Le32(d + 20);
  uint32_t height = Le32(d + 24);
  uint32_t width = Le32(d + 28);
  if (version != 0) {
    what = "unknown PSF2 version " + std::to_string(version);
    return false;
  }
  if (header < 32 || header > size) {
    what = "header size " + std::to_string(header) + " does not fit the file";
    return false;
  }
  if (width < 1 || width > kMaxGlyphSide || height < 1 || height > kMaxGlyphSide) {
    what = "glyph size " + std::to_string(width) + "x" + std::to_string(height) +
           " is out of range (1 to " + std::to_string(kMaxGlyphSide) + " pixels a side)";
    return false;
  }
  if (count < 1 || count > kMaxGlyphs) {
    what = "glyph count " + std::to_string(count) + " is out of range (1 to " +
           std::to_string(kMaxGlyphs) + ")";
    return false;
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  font.row_bytes = (font.width + 7) / 8;
  font.glyph_count = static_cast<int>(count);
  if (char_size != static_cast<uint32_t>(font.height * font.row_bytes)) {
    what = "glyph size field " + std::to_string(char_size) + " does not match " +
           std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  if (!CheckGlyphData(size - header, font, what)) return false;
  size_t glyph_bytes = static_cast<size_t>(count) * char_size;
  font.glyphs.assign(d + header, d + header + glyph_bytes);
  font.has_unicode_table = (flags & kPsf2HasTable) != 0;
  if (!font.has_unicode_table) return true;
  return ReadPsf2Table(d + header + glyph_bytes, d + size, font, what);
}

}  // namespace

bool ParsePsf(const uint8_t* data, size_t size, const std::string& name, Font& font,
              std::string& error) {
  font = Font{};
  std::string what;
  std::vector<uint8_t> inflated;
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    if (!Gunzip(data, size, inflated, what)) {
      error = Fail(name, what);
      return false;
    }
    data = inflated.data();
    size = inflated.size();
  }
  bool ok = false;
  if (size >= 4 && std::memcmp(data, kPsf2Magic, 4) == 0) {
    ok = ParsePsf2(data, size, font, what);
  } else if (size >= 2 && std::memcmp(data, kPsf1Magic, 2) == 0) {
    ok = ParsePsf1(data, size, font, what);
  } else {
    what = "not a PSF font (no PSF1 or PSF2 signature)";
  }
  if (!ok) {
    font = Font{};
    error = Fail(name, what);
  }
  return ok;
}

bool LoadPsf(const std::string& path, Font& font, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  switch (posix::ReadRegularFile(path, kMaxFontBytes, bytes, why)) {
    case posix::FileRead::kRead:
      return ParsePsf(bytes.data(), bytes.size(), path, font, error);
    case posix::FileRead::kTooLarge:
      error = Fail(
          path, "too large for a console font (over " + std::to_string(kMaxFontBytes) + " bytes)");
      return false;
    case posix::FileRead::kFailed:
    case posix::FileRead::kNotRegular:
      break;
  }
  error = Fail(path, why);
  return false;
}

}  // namespace window
