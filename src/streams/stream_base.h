// file::stream_base: the common part of the formatted streams: the underlying file (a counted
// reference), the state word and the text-format word.
#pragma once

#include "streams/seekable.h"
#include "text/string.h"

namespace file {

class file;

class stream_base : virtual public seekable {
public:
  stream_base();
  explicit stream_base(file* target);
  stream_base(const stream_base&) = delete;
  stream_base& operator=(const stream_base&) = delete;
  ~stream_base() override;

  virtual string get_file_path();
  // Releases the underlying file.
  virtual void close();
  // A file is set and it is valid.
  virtual bool is_open();

  // A stream has no position of its own: these go to the file. Without a file they set the fail
  // bit and answer -1.
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;

  // Takes a reference to a new file before letting go of the old one; the same file changes
  // nothing.
  void set_file(file* target);
  file* get_file() const { return m_file; }

  uint32 get_state() const { return m_state; }
  void set_state_bits(uint32 bits) { m_state |= bits; }
  bool fail() const { return (m_state & state_fail_or_bad) != 0; }
  bool good() const { return !fail(); }

  uint32 get_text_format() const { return m_text_format; }
  void set_text_format(uint32 format) { m_text_format = format; }

  // Words that nothing in the stream layer gives a meaning.
  uint32 get_word() const { return m_word; }
  void set_word(uint32 value) { m_word = value; }
  uint32 or_word(uint32 bits) {
    const uint32 old = m_word;
    m_word |= bits;
    return old;
  }
  uint32 or_and_clear_word(uint32 set_bits, uint32 clear_bits) {
    const uint32 old = m_word;
    m_word = (m_word | set_bits) & ~clear_bits;
    return old;
  }
  uint64 get_word64_first() const { return m_word64_first; }
  void set_word64_first(uint64 value) { m_word64_first = value; }
  uint64 get_word64_second() const { return m_word64_second; }
  void set_word64_second(uint64 value) { m_word64_second = value; }

protected:
  // A stream that is itself its file: the file is held without a reference (a stream holding
  // itself would never be freed).
  void set_self_file(file* self);

  uint32 m_text_format = 0;
  file* m_file = nullptr;
  uint32 m_state = 0;
  uint32 m_word = 0;
  uint64 m_word64_first = 0;
  uint64 m_word64_second = 0;

private:
  bool m_self = false;
};

}  // namespace file
