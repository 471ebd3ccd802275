// Growable byte buffers: primitive::memory_base (storage, size, capacity, consumed prefix),
// memory (storage from framework blocks) and primitive::memory_container (a buffer on demand).
#pragma once

#include "object_model/object.h"
#include "streams/serializable.h"

struct IStream;

// A COM stream over a copy of the bytes: SHCreateMemStream of the system's "shlwapi", from the
// shared library table, or before the module's set-up (which makes the table) from a load of its
// own; one reference for the caller, null when it cannot be had.
IStream* create_memory_stream(const void* data, uint32 size);

class memory;
class string;
class sync_object;

namespace file {
class reader;
class writer;
}  // namespace file

namespace primitive {

class memory_container;

class memory_base : virtual public object, public file::serializable {
public:
  static constexpr uint32 default_compaction_threshold = 16384;
  static constexpr uint32 default_granularity = 4096;

  memory_base();
  explicit memory_base(quelm::application* app);
  memory_base(const memory_base&) = delete;
  memory_base& operator=(const memory_base&) = delete;
  ~memory_base() override;

  // Size becomes n after the current offset; false when the lock check or the storage refuse.
  virtual bool allocate(uint32 n);
  // Capacity for offset + n bytes, in 4096-byte steps strictly above n; false on failure.
  virtual bool reserve(uint32 n);
  virtual byte* storage_alloc(uint32 n);
  virtual byte* storage_realloc(byte* storage, uint32 n);
  virtual void storage_free(byte* storage);
  // Throws memory_exception when the capacity cannot reach n.
  virtual void ensure_capacity(uint32 n);
  // Moves owned content to the storage start. Caller-supplied storage is never written.
  virtual void compact();
  // With n >= 0 sizes the buffer to n first; then fills the content with random bytes.
  virtual void random_fill(int64 n = -1);
  // The next multiple of the granularity strictly above n; 0 when that exceeds 32 bits.
  virtual uint32 round_up(uint32 n) const;
  // The stream forms (kept with the streams): the content as raw bytes, straight into a memory
  // file's buffer when the stream is one; and everything the stream has left, in pieces.
  virtual void write_to_stream(file::writer& stream) const;
  virtual void read_from_stream(file::reader& stream, uint32 piece = 1048576);
  virtual void read_stream_from_start(file::reader& stream, uint32 piece = 1048576);

  // Serializable: the content raw; a read takes the rest of the stream.
  void write(file::ostream& stream) const override;
  void read(file::istream& stream) override;

  // Drops min(n, size) bytes from the front.
  void consume_front(uint32 n);
  // Drops n bytes only when the buffer holds that many; whether it did.
  bool consume_front_exact(uint32 n);

  void from_string(const char* text);
  // The first count bytes (all for count above the size, -1 included) up to the first zero.
  string get_string(strsize count = -1) const;
  // Every byte of the buffer, zero bytes included.
  void copy_to_string(string& out) const;
  // Hexadecimal digits to bytes; an odd count starts with a low half. length < 0 counts from
  // the end (-1: the whole text). False (buffer unchanged) on a non-hex character.
  bool from_hex(const char* text, strsize length = -1);
  string to_hex() const;
  // Resizes to the other's size and copies its bytes; nothing for itself.
  void copy_from(const memory_base& other);
  void assign(const void* bytes, uint32 n);
  void append(const void* bytes, uint32 n);
  // A COM stream over a copy of the bytes (SHCreateMemStream of the system's "shlwapi"), with
  // one reference for the caller; null when the buffer has no data or the stream cannot be had.
  IStream* create_istream() const;
  // The content as UTF-8: a leading EF BB BF is skipped; content starting FF FE (UTF-16LE mark)
  // is converted to UTF-8 into a block of its own and replaces the content.
  const char* text_view(uint32& length);

  byte* get_data() const { return m_data; }
  uint32 get_size() const { return m_size; }
  uint32 get_capacity() const { return m_capacity; }
  uint32 get_offset() const { return m_offset; }
  byte* get_storage() const { return m_storage; }
  bool is_owner() const { return m_owner != 0; }
  bool is_aligned_storage() const { return m_aligned != 0; }

  sync_object* get_lock() const { return m_lock; }
  // A lock that resizing requires the caller to hold (when check is set).
  void set_lock(sync_object* lock, bool check) {
    m_lock = lock;
    m_check_lock = check ? 1 : 0;
  }
  // Binds the buffer to a container whose grant decides each allocation.
  void bind_container(memory_container* container) {
    m_container = container;
    m_bound = 1;
  }

protected:
  // Over caller-supplied bytes: not owned, size and capacity n.
  void attach(byte* bytes, uint32 n);
  bool lock_check() const;

  byte m_owner = 0;
  byte m_aligned = 0;
  byte m_check_lock = 0;
  byte m_bound = 0;
  byte* m_storage = nullptr;
  byte* m_data = nullptr;
  uint32 m_offset = 0;
  uint32 m_compaction_threshold = default_compaction_threshold;
  uint32 m_size = 0;
  uint32 m_capacity = 0;
  uint32 m_granularity = default_granularity;
  sync_object* m_lock = nullptr;
  memory_container* m_container = nullptr;
};

}  // namespace primitive

// The framework's byte buffer over framework blocks.
class memory : public primitive::memory_base {
public:
  explicit memory(bool aligned = false);
  explicit memory(quelm::application* app, bool aligned = false);
  explicit memory(primitive::memory_container* container);
  // Over caller-supplied bytes (not owned; copied into an own block on the first growth).
  memory(const void* bytes, uint32 n);
  explicit memory(const char* text);
  memory(const memory& source);
  explicit memory(const primitive::memory_base& source);
  memory& operator=(const memory& source);
  ~memory() override;

  byte* storage_alloc(uint32 n) override;
  byte* storage_realloc(byte* storage, uint32 n) override;
  void storage_free(byte* storage) override;
};

namespace primitive {

// Holds a memory, made on first use.
class memory_container : virtual public object {
public:
  memory_container();
  explicit memory_container(quelm::application* app);
  // Takes over the given memory (one added reference).
  explicit memory_container(::memory* held);
  // Copies the bytes into a new owned memory.
  memory_container(const void* bytes, uint32 n);
  memory_container(const memory_container& source);
  memory_container& operator=(const memory_container& source);
  ~memory_container() override;

  ::memory* get_memory();
  ::memory* peek_memory() const { return m_memory; }
  // Creates the memory when n != 0 and sets its size; memory_exception on failure.
  void allocate(uint32 n);
  // Adds n to the current size.
  void allocate_add_up(uint32 n);
  void reserve(uint32 n);
  // Whether a bound buffer may take n bytes; the base grants everything.
  virtual bool grant_allocation(memory_base* buffer, uint32 n);
  // The memory made on first use (one reference, the container's); the base binds it to the
  // container's application.
  virtual ::memory* create_memory();

private:
  void hold(::memory* buffer);
  ::memory* m_memory = nullptr;
};

}  // namespace primitive
