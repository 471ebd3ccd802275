// file::plain_text_istream: the input side of the plain-text streams. It parses no text: each
// value is read as the raw bytes of its width (what the Base64 decoder needs).
#pragma once

#include "streams/istream.h"
#include "streams/plain_text_stream_base.h"

namespace file {

class plain_text_istream : virtual public istream, virtual public plain_text_stream_base {
public:
  explicit plain_text_istream(quelm::application* app = nullptr);
  explicit plain_text_istream(file* source);
  ~plain_text_istream() override;

  using istream::read;

  virtual string get_location();

  // Two 32-bit lengths, each followed by its text: the type's two names.
  void read(type& descriptor) override;
  void read(point& value) override;
  void read(size& value) override;
  void read(rect& value) override;
  void read(double& value) override;
  void read(float& value) override;
  void read(uint64& value) override;
  void read(int64& value) override;
  // Fewer than 4 bytes throw io_exception "failed to read uint32_t" / "failed to read int32_t".
  void read(uint32& value) override;
  void read(int32& value) override;
  void read(char16_t& value) override;
  void read(uint16_t& value) override;
  void read(int16_t& value) override;
  void read(unsigned char& value) override;
  void read(char& value) override;
  void read(bool& value) override;

private:
  memsize raw(void* data, memsize count);
};

}  // namespace file
