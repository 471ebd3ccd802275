// file::plain_text_ostream: every value written as readable text: decimal numbers, "%f"
// floating point, "true"/"false", UTF-8 characters, type names; optionally one blank after each
// item (text_separate) or the next item in parentheses (text_parenthesize). Numbers never
// depend on the process locale.
#pragma once

#include "streams/ostream.h"
#include "streams/plain_text_stream_base.h"

namespace file {

class plain_text_ostream : virtual public ostream, virtual public plain_text_stream_base {
public:
  explicit plain_text_ostream(quelm::application* app = nullptr);
  explicit plain_text_ostream(file* target);
  ~plain_text_ostream() override;

  using ostream::write;

  virtual void write_object(const serializable& object);
  // The text's bytes, then text_parenthesize clears.
  virtual void write_text(const string& text);
  // The text, in parentheses once when text_parenthesize is set, a blank after with
  // text_separate.
  virtual void write_item(const string& text);
  virtual string get_location();

  void write(const string& text) override;
  void write(const char* text) override;
  void write(const property& value) override;
  void write(const var& value) override;
  void write(const id& value) override;
  void write(const std::type_info& info) override;
  void write(const type& descriptor) override;
  // The two numbers with one blank between them (both text-format bits cleared first).
  void write(const point& value) override;
  void write(const size& value) override;
  // The four numbers with one blank between each.
  void write(const rect& value) override;
  void write(double value) override;
  void write(float value) override;
  void write(uint64 value) override;
  void write(int64 value) override;
  void write(uint32 value) override;
  void write(int32 value) override;
  void write(bool value) override;
  void write(char16_t value) override;
  void write(uint16_t value) override;
  void write(int16_t value) override;
  void write(unsigned char value) override;
  void write(char value) override;
  void write_number(uint64 magnitude, bool negative) override;

private:
  void write_numbers(const int32* values, int count);
};

}  // namespace file
