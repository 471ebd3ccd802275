// Holders of one value for a thread or for the process: the thread-local slot, the per-thread
// text, the process-wide table of constant strings; and the class name of an object.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

class object;

// One thread-local storage index; each thread sees its own pointer value (null at first).
class thread_local_slot {
 public:
  // Takes an index; memory_exception when none is left.
  thread_local_slot();
  ~thread_local_slot();
  thread_local_slot(const thread_local_slot&) = delete;
  thread_local_slot& operator=(const thread_local_slot&) = delete;

  void* get() const;
  thread_local_slot& set(void* value);
  uint32 index() const noexcept { return m_index; }

 private:
  uint32 m_index;
};

// The calling thread's text: made empty on the thread's first access; null when its block
// could not be had (the next access tries again). The block ends with its thread.
string* thread_text();
// Sets the calling thread's text (null clears it); memory_exception when there is no block.
void set_thread_text(const char* text);
// A copy of the calling thread's text (empty when it has none).
string get_thread_text();

// The process-wide table of constant strings that readers compare against.
inline constexpr int global_string_table_size = 22;
// The table, or null when there is none.
string* global_string_table() noexcept;
// Makes the table from the texts (null texts give empty strings) unless one exists already;
// returns the table.
string* init_global_string_table(const char* const (&texts)[global_string_table_size]);
// Nulls the table pointer first, then destroys its strings last to first and frees its block;
// every exception of the destruction is dropped. Does nothing when there is no table.
void term_global_string_table() noexcept;

// The name of the object's dynamic class, without a leading "class " (in any case).
string object_type_name(const object& o);
