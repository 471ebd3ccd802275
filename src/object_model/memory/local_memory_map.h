// local_memory_map: a file of a given size mapped into memory for reading, writing or both, so
// that processes mapping the same file share its bytes.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

class local_memory_map : virtual public object {
public:
  local_memory_map();
  // Opens at once; throws simple_exception naming the path, flags and size when that fails.
  local_memory_map(const char* path, bool read, bool write, bool create, int size);
  local_memory_map(const local_memory_map&) = delete;
  local_memory_map& operator=(const local_memory_map&) = delete;
  ~local_memory_map() override;

  bool open(const char* path, bool read, bool write, bool create, int size);
  // Closes first, then opens the stored path. A writable map grows a smaller file to the size
  // (a larger file keeps its length); a read-only map needs a file of at least the size. A size
  // of 0 or less maps the whole file.
  bool open();
  bool close();
  bool is_open() const { return m_view != nullptr; }
  void reset();
  string get_path() const { return m_path; }

  void* get_data() const { return m_view; }
  int get_size() const { return m_size; }

private:
  void store(const char* path, bool read, bool write, bool create, int size);

  string m_path;
  void* m_view = nullptr;
  void* m_file;
  void* m_mapping = nullptr;
  bool m_read = false;
  bool m_write = false;
  bool m_create = false;
  int m_size = 0;
};
