#include "hosts/test/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace testhost {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, &out[start], static_cast<uInt>(out.size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Writes 8-bit pixels of the given number of channels: 3 (RGB) or 4 (RGBA).
bool WritePixels(const std::string& path, int width, int height, int channels,
                 const std::vector<uint8_t>& pixels) {
  const size_t stride = static_cast<size_t>(width) * channels;
  if (width <= 0 || height <= 0 || pixels.size() != stride * height) return false;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (stride + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * stride),
               pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  // 8-bit RGB or RGBA, deflate, adaptive, no interlace
  const uint8_t colour_type = channels == 4 ? 6 : 2;
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  return WritePixels(path, width, height, 3, rgb);
}

bool WritePngRgba(const std::string& path, int width, int height,
                  const std::vector<uint8_t>& rgba) {
  return WritePixels(path, width, height, 4, rgba);
}

bool ReadPng(const std::string& path, int& width_out, int& height_out, std::vector<uint8_t>& rgb,
             std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open";
    return false;
  }
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 8 || !std::equal(kSignature, kSignature + 8, d.begin())) {
    error = path + ": not a PNG file";
    return false;
  }
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> packed;
  size_t at = 8;
  bool ended = false;
  while (!ended) {
    if (d.size() - at < 12) {
      error = path + ": truncated";
      return false;
    }
    uint32_t len = Get32(&d[at]);
    if (len > d.size() - at - 12) {
      error = path + ": truncated chunk";
      return false;
    }
    const uint8_t* type = &d[at + 4];
    const uint8_t* body = &d[at + 8];
    if (crc32(0, type, len + 4) != Get32(body + len)) {
      error = path + ": bad chunk checksum";
      return false;
    }
    std::string name(reinterpret_cast<const char*>(type), 4);
    if (name == "IHDR") {
      if (len != 13 || body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[12] != 0) {
        error = path + ": only 8-bit RGB(A) without interlace is read";
        return false;
      }
      width = Get32(body);
      height = Get32(body + 4);
      channels = body[9] == 2 ? 3 : 4;
      if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = path + ": bad size";
        return false;
      }
    } else if (name == "IDAT") {
      packed.insert(packed.end(), body, body + len);
    } else if (name == "IEND") {
      ended = true;
    }
    at += len + 12;
  }
  if (channels == 0) {
    error = path + ": no header";
    return false;
  }
  size_t stride = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size()) {
    error = path + ": bad image data";
    return false;
  }
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  width_out = static_cast<int>(width);
  height_out = static_cast<int>(height);
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    uint8_t filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
      int x = line[1 + i];
      switch (filter) {
        case 0:
          break;
        case 1:
          x += a;
          break;
        case 2:
          x += b;
          break;
        case 3:
          x += (a + b) / 2;
          break;
        case 4:
          x += Paeth(a, b, c);
          break;
        default:
          error = path + ": bad filter";
          return false;
      }
      cur[i] = static_cast<uint8_t>(x);
    }
    for (uint32_t px = 0; px < width; ++px) {
      const uint8_t* p = &cur[px * channels];
      std::copy(p, p + 3, &rgb[(static_cast<size_t>(y) * width + px) * 3]);
    }
    prev.swap(cur);
  }
  return true;
}

}  // namespace testhost
