// The headers read for the bounds: BMP's info header, JPEG's markers up to the frame, Targa's and
// Sun raster's image types, DDS's surface description and XBM's defines and values; FreeImage's
// messages for the decode watch.
#include "platform/imaging/picture_bounds.h"

#include <FreeImage.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::imaging {

namespace {

using wide = unsigned __int128;

std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint32_t be16(const unsigned char* p) { return p[0] << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }

// The bytes of rows of width pixels of bpp bits, each row rounded up to whole bytes.
wide row_bytes(std::uint64_t width, unsigned bpp) { return (wide{width} * bpp + 7) / 8; }

bool pixels_within(std::uint64_t width, std::uint64_t height, std::uint64_t size, std::uint64_t per_byte) {
  return wide{width} * height <= wide{size} * per_byte;
}

bool raw_pixels_within(const picture_claim& claim, std::uint64_t size) {
  return claim.bpp == 0 || row_bytes(claim.width, claim.bpp) * claim.height <= size;
}

bool bmp_backed(const picture_claim& claim, std::uint64_t size, const read_at& read) {
  unsigned char h[34] = {};
  const std::size_t got = read(0, h, sizeof h);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return true;
  const std::uint64_t offset = le32(h + 10), header = le32(h + 14);
  std::uint64_t width = 0, height = 0;
  unsigned bpp = 0, compression = 0;
  if (header == 12) {
    width = le16(h + 18), height = le16(h + 20), bpp = le16(h + 24);
  } else if (header >= 40 && got == sizeof h) {
    const auto w = static_cast<std::int32_t>(le32(h + 18)), hh = static_cast<std::int32_t>(le32(h + 22));
    width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(w)));
    height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(hh)));
    bpp = le16(h + 28), compression = le32(h + 30);
  } else {
    return true;
  }
  if (width == 0 || height == 0 || bpp == 0) return true;
  switch (compression) {
    case 0: case 3: case 6: {  // rows as they are (masks or not): every byte, but the last row's padding
      const wide stride = (wide{width} * bpp + 31) / 32 * 4;
      return offset + stride * (height - 1) + row_bytes(width, bpp) <= size;
    }
    case 1: case 2:  // runs
      return pixels_within(width, height, size, compressed_pixels_per_byte);
    default:
      return pixels_within(claim.width, claim.height, size, compressed_pixels_per_byte);
  }
}

// The frame header's marker decides the coding: SOF9 to SOF15 (but DAC, 0xCC) are arithmetic.
bool jpeg_backed(std::uint64_t size, const read_at& read) {
  std::uint64_t at = 2;
  for (int markers = 0; markers < 4096 && at + 4 <= size; ++markers) {
    unsigned char m[9];
    if (read(at, m, 4) != 4 || m[0] != 0xFF) return true;
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const unsigned marker = m[1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return true;  // no frame before the data
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (read(at + 4, m + 4, 5) != 5) return true;
      const std::uint64_t height = be16(m + 5), width = be16(m + 7);
      const bool arithmetic = (marker & 0x08) != 0;
      return pixels_within(width, height, size, arithmetic ? compressed_pixels_per_byte : jpeg_pixels_per_byte);
    }
    at += 2 + be16(m + 2);
  }
  return true;
}

bool dds_backed(std::uint64_t size, const read_at& read) {
  unsigned char h[128];
  if (read(0, h, sizeof h) != sizeof h || std::memcmp(h, "DDS ", 4) != 0) return true;
  const std::uint64_t height = le32(h + 12), width = le32(h + 16);
  const std::uint32_t flags = le32(h + 80), bits = le32(h + 88);
  wide need = 0;
  if ((flags & 0x4) != 0) {  // compressed in 4 × 4 blocks
    const unsigned block = std::memcmp(h + 84, "DXT1", 4) == 0 ? 8 : std::memcmp(h + 84, "DXT", 3) == 0 ? 16 : 0;
    if (block == 0) return true;
    need = wide{(width + 3) / 4} * ((height + 3) / 4) * block;
  } else {
    if (bits == 0) return true;
    need = row_bytes(width, bits) * height;
  }
  return sizeof h + need <= size;
}

// The number after "#define <name>_<suffix>" in the text before the values.
std::uint64_t xbm_define(const std::string& head, const char* suffix) {
  for (std::size_t at = head.find("#define"); at != std::string::npos; at = head.find("#define", at + 7)) {
    std::size_t p = at + 7;
    while (p < head.size() && std::isspace(static_cast<unsigned char>(head[p]))) ++p;
    const std::size_t name = p;
    while (p < head.size() && !std::isspace(static_cast<unsigned char>(head[p]))) ++p;
    const std::string word = head.substr(name, p - name);
    if (word.size() < std::strlen(suffix) || word.compare(word.size() - std::strlen(suffix), std::string::npos, suffix) != 0) continue;
    return std::strtoull(head.c_str() + p, nullptr, 0);  // as C reads the number
  }
  return 0;
}

// FreeImage's XBM reader waits for ever for a value the file does not hold, so the values are
// counted first: every run of letters and digits after the '{' is one.
bool xbm_backed(std::uint64_t size, const read_at& read) {
  std::string head;
  char buffer[65536];
  std::uint64_t at = 0;
  std::size_t brace = std::string::npos;
  while (brace == std::string::npos && at < size && head.size() < (1u << 20)) {
    const std::size_t got = read(at, buffer, sizeof buffer);
    if (got == 0) break;
    head.append(buffer, got);
    at += got;
    brace = head.find('{');
  }
  if (brace == std::string::npos) return false;
  const std::uint64_t width = xbm_define(head.substr(0, brace), "_width"), height = xbm_define(head.substr(0, brace), "_height");
  if (width == 0 || height == 0) return false;
  const wide need = wide{(width + 7) / 8} * height;
  wide values = 0;
  bool in_value = false;
  const auto count = [&](const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      const bool part = std::isalnum(static_cast<unsigned char>(text[i])) != 0;
      if (part && !in_value) ++values;
      in_value = part;
    }
  };
  count(head.data() + brace + 1, head.size() - brace - 1);
  while (values < need && at < size) {
    const std::size_t got = read(at, buffer, sizeof buffer);
    if (got == 0) break;
    count(buffer, got);
    at += got;
  }
  return values >= need;
}

thread_local decode_watch* t_watch = nullptr;

void on_message(FREE_IMAGE_FORMAT, const char* message) {
  if (t_watch != nullptr) t_watch->heard(message);
}

}  // namespace

bool file_backs_picture(int format, const picture_claim& claim, std::uint64_t size, const read_at& read) {
  switch (static_cast<FREE_IMAGE_FORMAT>(format)) {
    case FIF_GIF: case FIF_ICO: return true;
    case FIF_BMP: return bmp_backed(claim, size, read);
    case FIF_JPEG: return jpeg_backed(size, read);
    case FIF_DDS: return dds_backed(size, read);
    case FIF_XBM: return xbm_backed(size, read);
    case FIF_PNG: return row_bytes(claim.width, claim.bpp) * claim.height <= wide{size} * deflate_growth;
    case FIF_PBM: case FIF_PGM: case FIF_PPM: case FIF_PBMRAW: case FIF_PGMRAW: case FIF_PPMRAW: {
      // One reader takes the whole family, told by the magic: P4 to P6 raw, P1 to P3 text, where a
      // sample takes at least one character (P1) or a digit and a separator (P2, and P3 by three).
      unsigned char magic[2] = {};
      if (read(0, magic, 2) != 2 || magic[0] != 'P') break;
      if (magic[1] >= '4' && magic[1] <= '6') return raw_pixels_within(claim, size);
      const unsigned per_pixel = magic[1] == '1' ? 1 : magic[1] == '2' ? 2 : magic[1] == '3' ? 6 : 0;
      if (per_pixel != 0) return wide{claim.width} * claim.height * per_pixel <= wide{size} + 1;
      break;
    }
    case FIF_TARGA: {
      unsigned char type = 0;
      if (read(2, &type, 1) == 1 && type >= 1 && type <= 3) return raw_pixels_within(claim, size);
      break;
    }
    case FIF_RAS: {
      unsigned char h[24];
      if (read(0, h, sizeof h) == sizeof h && be32(h) == 0x59A66A95u && be32(h + 20) != 2) return raw_pixels_within(claim, size);
      break;
    }
    default: break;
  }
  return pixels_within(claim.width, claim.height, size, compressed_pixels_per_byte);
}

decode_watch::decode_watch() : m_outer(t_watch) {
  static std::once_flag installed;
  std::call_once(installed, [] { FreeImage_SetOutputMessage(&on_message); });
  t_watch = this;
}

decode_watch::~decode_watch() { t_watch = m_outer; }

void decode_watch::heard(const char* message) {
  // libjpeg's JWRN_JPEG_EOF: the data stopped inside the picture.
  if (message != nullptr && std::strstr(message, "Premature end of JPEG file") != nullptr) m_ended_early = true;
}

}  // namespace platform::imaging
