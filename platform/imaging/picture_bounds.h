// Whether a picture file's bytes can back the picture its header claims, asked before a decoder is
// given the file. FreeImage's readers allocate the whole picture at the size the header claims and
// then read what data there is: a header of a few hundred bytes could ask for gigabytes and come
// back as a whole picture of blank rows. And whether a decode the reader let finish ended early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform::imaging {

// Reads up to count bytes at offset of the file into `into`: the count read, short at its end.
using read_at = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t count)>;

// What FreeImage's header-only load says of a picture; zeros for a format that has none.
struct picture_claim {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  unsigned bpp = 0;
};

// Pixels a Huffman-coded JPEG can hold per byte: each 8 × 8 block of its fullest component costs at
// least one bit.
constexpr std::uint64_t jpeg_pixels_per_byte = 512;
// The most a byte grows under deflate (PNG's compression).
constexpr std::uint64_t deflate_growth = 1032;
// Pixels per byte of compressed data beyond what any real file reaches, for the formats without a
// tighter bound: their run-length codes stay below 700 (PCX, Targa, Sun raster, ILBM, BMP runs),
// and arithmetic-coded JPEG stays far below it on any real picture.
constexpr std::uint64_t compressed_pixels_per_byte = 4096;

// Whether a file of `size` bytes of the FreeImage format `format` (a FREE_IMAGE_FORMAT) can hold
// the picture its header claims. Uncompressed pictures (BMP, raw PNM, Targa and Sun raster without
// runs, DDS) need every byte of their pixels; JPEG, PNG and the other compressed ones need their
// pixels divided by the most their coding gives per byte; an XBM needs every value its size
// claims (FreeImage's reader never ends on fewer, so one whose size or values cannot be read is
// refused too). GIF and ICO are bounded by their own walks and always pass here, as does a header
// of another format this cannot read (its decoder refuses it).
bool file_backs_picture(int format, const picture_claim& claim, std::uint64_t size, const read_at& read);

// While one lives, the FreeImage decodes of its thread are watched for a decoder's word that the
// data ended before the picture did (libjpeg says so as a warning and fills the rest with grey).
class decode_watch {
public:
  decode_watch();
  ~decode_watch();
  decode_watch(const decode_watch&) = delete;
  decode_watch& operator=(const decode_watch&) = delete;

  bool ended_early() const { return m_ended_early; }
  // Forgets what was seen, for the next decode.
  void reset() { m_ended_early = false; }
  // What the message handler reports of the thread's decoder.
  void heard(const char* message);

private:
  decode_watch* m_outer = nullptr;
  bool m_ended_early = false;
};

}  // namespace platform::imaging
