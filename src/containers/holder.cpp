// Thread-local slot, per-thread text, the global string table and object class names.
#include "containers/holder.h"

#include <new>
#include <typeinfo>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/object.h"
#include "object_model/type.h"
#include "platform/kernel/kernel.h"

thread_local_slot::thread_local_slot() : m_index(TlsAlloc()) {
  // A constructor that throws never gets its destructor run, so TlsFree is not called with the
  // failed index.
  if (m_index == TLS_OUT_OF_INDEXES) throw memory_exception(get_thread_app(), "thread_local_slot: no slot left");
}

// Gives back the index alone; whatever the threads stored under it stays theirs to free.
thread_local_slot::~thread_local_slot() { TlsFree(m_index); }

void* thread_local_slot::get() const { return TlsGetValue(m_index); }

thread_local_slot& thread_local_slot::set(void* value) {
  TlsSetValue(m_index, value);
  return *this;
}

namespace {
// The slot is made on the first call, so no index is taken before some thread asks for its text;
// if making it throws, the next call tries again.
thread_local_slot& text_slot() {
  static thread_local_slot slot;
  return slot;
}
}  // namespace

namespace {
// Ends the calling thread's text with the thread, so threads that come and go leave nothing.
struct thread_text_end {
  string* text = nullptr;
  ~thread_text_end() {
    if (text == nullptr) return;
    text->~string();
    memory_free(text);
  }
};
thread_local thread_text_end t_thread_text_end;
}  // namespace

string* thread_text() {
  thread_local_slot& slot = text_slot();
  if (slot.get() == nullptr) {
    // A block of the string's own size: a string is a pointer, 8 bytes here.
    void* block = memory_alloc(sizeof(string));
    if (block != nullptr) string::construct_at(block);
    slot.set(block);
    // Both hold the same pointer: the slot is how later calls find the text, while this object
    // owns the block and frees it at thread exit.
    t_thread_text_end.text = static_cast<string*>(block);
  }
  return static_cast<string*>(slot.get());
}

void set_thread_text(const char* text) {
  string* s = thread_text();
  if (s == nullptr) throw memory_exception(get_thread_app());
  if (text == nullptr) s->clear();
  else *s = text;
}

// Goes through thread_text(), so even a first read creates the thread's string. The result is a
// copy that a later set_thread_text leaves alone.
string get_thread_text() {
  const string* s = thread_text();
  return s ? *s : string();
}

namespace {
string* g_global_string_table = nullptr;
}  // namespace

string* global_string_table() noexcept { return g_global_string_table; }

string* init_global_string_table(const char* const (&texts)[global_string_table_size]) {
  if (g_global_string_table != nullptr) return g_global_string_table;
  void* block = memory_alloc(sizeof(string) * global_string_table_size);
  if (block == nullptr) throw memory_exception(get_thread_app());
  auto* table = static_cast<string*>(block);
  int made = 0;
  try {
    // made grows only after a string is complete: if the one at index 5 throws, made is 5 and the
    // handler destroys 4 down to 0.
    for (; made < global_string_table_size; ++made) new (table + made) string(texts[made]);
  } catch (...) {
    while (made > 0) table[--made].~string();
    memory_free(block);
    throw;
  }
  // Published only once all strings exist, so global_string_table() never returns a half-built
  // table.
  g_global_string_table = table;
  return table;
}

void term_global_string_table() noexcept {
  string* table = g_global_string_table;
  if (table == nullptr) return;
  g_global_string_table = nullptr;
  try {
    for (int i = global_string_table_size - 1; i >= 0; --i) table[i].~string();
    memory_free(table);
  } catch (...) {
    // Shut-down goes on whatever the strings do.
  }
}

string object_type_name(const object& o) {
  // typeid on a reference to a polymorphic object gives its dynamic type, so a derived object
  // yields its own name.
  string name(readable_type_name(typeid(o)));
  name.remove_prefix_ci("class ");
  return name;
}
