// var: construction, assignment, conversions, kind queries and comparison.
#include "values/var.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/chunk_arena.h"
#include "object_model/memory/memory.h"
#include "object_model/type.h"
#include "text/parse/msvc_runtime.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

// The range test relies on the enumerators from type_stra to type_propset lying next to each
// other, so a new kind must not be put between them unless it is a container too. Kinds such as
// type_element, type_prop and type_raw24 also own something but are left out here, and change_type
// tests them apart through is_owning_kind.
bool is_container_kind(::uint32 t) {
  return (t >= var::type_stra && t <= var::type_propset) || t == var::type_memory || t == var::type_int64a;
}

// For these kinds the value word is the address of a value that lives elsewhere and is not
// released with the var. type_element is left out because its address carries a counted reference.
bool is_pointer_kind(::uint32 t) {
  switch (t) {
    case var::type_pstring:
    case var::type_pint32:
    case var::type_puint32:
    case var::type_pint64:
    case var::type_puint64:
    case var::type_pvar:
    case var::type_pbool:
    case var::type_pid:
    case var::type_praw24:
      return true;
    default:
      return false;
  }
}


double text_to_double(const char* text) { return msvc::atof(text); }

::int32 text_to_int32(const char* text) { return text == nullptr ? 0 : msvc::atoi(text); }

// Decimal with white space and sign, as the 32-bit reading accepts them.
::int64 text_to_int64(const char* text) {
  if (text == nullptr) return 0;
  bool overflow = false;
  return msvc::strtoi64(text, nullptr, 10, overflow);
}

// Gives the text of a double for get_string and get_id. A negative count from print_fixed turns
// into an empty text, so no half-written buffer is read.
string fixed_text(double value) {
  char buffer[msvc::fixed_text_capacity];
  const int n = msvc::print_fixed(buffer, sizeof buffer, value, 6);
  return n < 0 ? string() : string(buffer, n);
}

// The C comparisons promise only the sign of their result. Squeezing it to -1, 0 or 1 keeps an
// ordinary difference from being mistaken for the -2 with which compare_vars reports values that
// have no order.
int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Compares instead of subtracting, since a difference can overflow: INT32_MIN minus 1 would wrap
// to a positive number and turn the order round.
template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Double to 32 bits toward zero; out-of-range values give the processor's integer indefinite.
::int32 truncate_double(double d) {
  // The test is written as a negation so that NaN, for which both comparisons are false, is caught
  // as well. The bounds are exclusive: -2147483648.9 still truncates to INT32_MIN, while
  // 2147483648.0 no longer fits, and casting it would be undefined.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<::int32>(d);
}

// The strict reading of a text used by is_true: "1" or "yes" is not true here, whereas get_bool
// takes both as true.
bool text_is_true(const char* text) { return text != nullptr && msvc::stricmp(text, "true") == 0; }

bool is_64_bit_kind(::uint32 t) { return t == var::type_int64 || t == var::type_uint64; }

}  // namespace

bool var::holds_address() const noexcept { return is_pointer_kind(m_etype) || m_etype == type_element; }

// ---------------------------------------------------------------------------------------------
// lifetime

namespace {
// The block of a kind-35 value: 24 bytes of the framework heap.
var::raw24_value* new_raw24(const var::raw24_value& bytes) {
  auto* block = static_cast<var::raw24_value*>(memory_alloc(sizeof(var::raw24_value)));
  // Throws before anything is stored. Callers that replace a value fetch the new block first, so a
  // failed allocation leaves their old value in place.
  if (block == nullptr) throw memory_exception(get_thread_app());
  *block = bytes;
  return block;
}
}  // namespace

// The id shares its storage with the value word and the text, so the text is ended before the id
// is built over it. What the value word owned must have been released by then, because the word is
// overwritten. The caller sets m_etype.
void var::become_id() noexcept {
  m_s.w.text.~string();
  ::new (static_cast<void*>(&m_s.idv)) id();
}

// Builds a zero word and a text without a block over the id. No destructor of the id is run, just
// as ~var returns at once for an id. Afterwards value() and text() may be used again.
void var::leave_id() noexcept {
  ::new (static_cast<void*>(&m_s.w)) storage::words{{.u64 = 0}, string(string::no_block)};
}

// Inlined into release_owned, its one caller: a tree's teardown meets it once per container.
[[gnu::always_inline]] inline object* var::owned() const noexcept {
  // Reads the word through the member of its own type, the type hold_new stored it with, so that
  // the compiler makes the right conversion to the object base. A kind without an object gives
  // null, by which release_owned recognises a raw block.
  const value_words& v = value();
  if (v.p == nullptr) return nullptr;
  switch (m_etype) {
    case type_element: return v.pobj;
    case type_stra: return v.pstra;
    case type_inta: return v.pinta;
    case type_int64a: return v.pint64a;
    case type_vara: return v.pvara;
    case type_propset: return v.ppropset;
    case type_prop: return v.pholder;
    case type_memory: return v.pmemory;
    default: return nullptr;
  }
}

// Gives up what the value word owns and leaves m_etype as it is. When nothing is owned it returns
// early and the word keeps its content, which is why callers that need a zero word clear it
// themselves afterwards.
void var::release_owned() noexcept {
  if (!owns()) return;
  // The word is cleared first: what the release frees may look at this var again.
  object* o = owned();
  // Both the object and the raw address have to be read before the word is cleared, since owned()
  // looks at the word too.
  void* raw = value().p;
  value().u64 = 0;
  // Something is owned but it is no object: this is the 24-byte block from new_raw24, which goes
  // straight back to the heap it came from.
  if (o == nullptr) {
    memory_free(raw);
  } else if (is_container_kind(m_etype) && o->has_flag(object::flag_shared) && o->get_ref_count() == 1) {
    // A container of this var's own that nobody else holds: nobody can take a reference any
    // more, so it ends without the locked decrement (as a text's block does). A tree's teardown
    // meets one per set and array.
    o->delete_this();
  } else {
    // Others may hold the object as well, or it is an element whose reference was taken with
    // add_ref, so this var gives back just its own reference.
    o->release();
  }
}

var::var(var&& source) {
  if (source.m_etype == type_pstring || source.m_etype == type_pint32 || source.m_etype == type_pvar) {
    // The pointer kinds spread only by an explicit pointer assignment: take the value.
    operator=(static_cast<const var&>(source));
    // The source keeps its pointer in this case, because only the value behind it was copied.
    // Sources of the remaining kinds go through take and end up unset.
    return;
  }
  take(source);
}

var::~var() {
  // This test must come first: in an id var the storage holds an id and no text, so looking at
  // m_s.w.text further down would read the id's bytes as a string.
  if (m_etype == type_id) return;
  // A number or a mark (most of a read document's leaves) holds neither an object nor a text:
  // it ends without a call.
  if (owns()) release_owned();
  if (m_s.w.text.has_block()) m_s.w.text.~string();
}

// Moves the whole state without counting references or allocating. The target must have its words
// alive and hold nothing, the state release_all leaves behind, because its word is overwritten
// without being released.
void var::take(var& source) noexcept {
  // This var holds nothing yet (or nothing any more): its words are those of a new var.
  m_etype = source.m_etype;
  // The target's storage has to become an id before ident() can be assigned, and the source's has
  // to become words again before it is marked type_new.
  if (m_etype == type_id) {
    become_id();
    ident() = source.ident();
    source.leave_id();
  } else {
    value() = source.value();
    // The swap hands the target's empty text to the source, so the source ends with a live string
    // that has no block. Its word is cleared next, or both vars would release the same object.
    text().swap(source.text());
    source.value().u64 = 0;
  }
  source.m_etype = type_new;
}

// Brings the var to the state that take expects: words alive, word zero, no text, kind type_new.
// The assignments call it once the new value is complete, so that a failure while copying cannot
// lose the old one.
void var::release_all() noexcept {
  if (m_etype == type_id) {
    leave_id();
  } else {
    release_owned();
    value().u64 = 0;
    // The text moves into a local that ends at the closing brace. That frees the block while
    // m_s.w.text stays a live, empty string.
    string gone(std::move(text()));
  }
  m_etype = type_new;
}

namespace {
// A framework block's header lies in front of it, where a free reads first; then the lines of
// its first bytes.
void prefetch_block(const void* p, std::size_t bytes = 1) {
  // Steps by cache lines of 64 bytes, and asks for the last byte too because the block need not
  // start on a line. With 100 bytes starting 60 bytes into a line, offsets 0 and 64 reach the
  // first two lines and only offset 99 reaches the third. Prefetches are hints and change no
  // state.
  const char* const start = static_cast<const char*>(p);
  __builtin_prefetch(start - 16);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(start + at);
  if (bytes > 1) __builtin_prefetch(start + bytes - 1);
}
}  // namespace

// The level says how deep to reach: 0 asks for the var's own block, 1 for the node or slot storage
// of a set or array, and from 2 on the elements are asked with level - 2. Level 3 thus reaches the
// storage of containers held as elements. Deeper levels read what shallower ones request, so they
// pay off when called later and in rising order.
void var::prefetch_blocks(int level) const noexcept {
  if (m_etype == type_string) {
    // The text block's header lies in front of the characters.
    if (level == 0) prefetch_block(text().c_str() - sizeof(string_data));
    return;
  }
  if (!owns()) return;
  if (level == 0) {
    // A set's or an array's destruction reads and writes all through its object.
    if (m_etype == type_propset)
      prefetch_block(value().p, sizeof(property_set));
    else if (m_etype == type_vara)
      prefetch_block(value().p, sizeof(var_array));
    else
      prefetch_block(value().p);
    return;
  }
  if (m_etype == type_propset) {
    const property_set& set = *value().ppropset;
    if (level == 1) {
      set.prefetch_nodes();
      return;
    }
    // A few values: more than that are asked for by the set's own teardown.
    int n = 0;
    for (const property_map::assoc* p = set.get_first_assoc(); p != nullptr && n < 16; p = property_map::get_next(p), ++n)
      p->m_element2.prefetch_level(level - 2);
  } else if (m_etype == type_vara) {
    const var_array& a = *value().pvara;
    // At most four elements are looked at, so an array of 100 costs no more here than an array of
    // four.
    const int n = a.get_count() < 4 ? a.get_count() : 4;
    if (level == 1) {
      if (n > 0) prefetch_block(a.get_data());
      for (int i = 1; i < n; ++i) __builtin_prefetch(a.get_data() + i);
      return;
    }
    for (int i = 0; i < n; ++i) a.get_data()[i].prefetch_level(level - 2);
  }
}

// A text answers through the chunk offset in its string header, a set or array through the kind in
// its block header. Other kinds answer false, and so does a set or array var that has no container
// yet.
bool var::held_in_arena() const noexcept {
  if (m_etype == type_string) return text().has_block() && string_data::from_chars(text().c_str())->chunk_offset() != 0;
  // A container made by a var is a framework block, whose header tells where it came from.
  if (m_etype != type_propset && m_etype != type_vara) return false;
  if (value().p == nullptr) return false;
  const memory_block_header* header = memory_header(value().p);
  return header != nullptr && header->kind == memory_kind_chunk;
}

// Frees what the var holds but, unlike release_all, leaves m_etype as it was, so the var is fit
// for its destructor rather than for further reading. It uses the text without asking for type_id,
// so the var must not be an id.
void var::release_blocks() noexcept {
  release_owned();
  // A text moved out leaves no block behind, which the destructor takes as nothing to release.
  string gone(std::move(text()));
}

// Drops the old value and leaves an empty one of the new kind: word zero and no text, or a fresh
// id. The old content is gone on return, so a new value that may live inside it has to be copied
// or built beforehand, as the assignments below do.
void var::reset_to(e_type type) noexcept {
  if (m_etype == type_id) {
    leave_id();
  } else {
    release_owned();
    value().u64 = 0;
    // A text kept for c_str goes with the value it was made from.
    if (text().has_block()) string gone(std::move(text()));
  }
  m_etype = type;
  if (type == type_id) become_id();
}

// A null or self reference stops the walk at once. A longer ring is ended by the hop count: in a
// ring of two, 64 hops come back to the starting var, in a ring of three they end on the next one.
// The result can therefore still be of kind type_pvar, and callers must be ready for that.
const var& var::followed() const noexcept {
  const var* v = this;
  // A chain is followed until a var that is no reference, or back to one seen first.
  for (int hops = 0; v->m_etype == type_pvar && v->value().pvar != nullptr && v->value().pvar != v && hops < 64; ++hops)
    v = v->value().pvar;
  return *v;
}

var var::result(::int32 code) {
  var v;
  v.m_etype = type_result;
  v.value().i32 = code;
  return v;
}

// Takes ownership of a container made with new or in an arena. The container is built before the
// call, so it may be a copy of something inside the old value, which is let go only here.
template <class C>
C* var::hold_new(C* container, e_type type) {
  // Nobody has seen the new container yet: its creation reference becomes this var's own, the
  // count that adopting it and then counting this var's reference would leave, without the
  // locked increment.
  static_cast<object*>(container)->set_flag(object::flag_shared);
  if (m_etype == type_new && !text().has_block())
    m_etype = type;  // nothing held to let go
  else
    reset_to(type);
  // The word is set last, because reset_to releases whatever the word points to and then zeroes
  // it.
  value().p = container;
  return container;
}

// ---------------------------------------------------------------------------------------------
// assignment

var& var::operator=(const var& source) {
  // Assigning to a reference writes to the var it refers to, and a chain is followed by recursion.
  // A null or self reference has no target, so in that case the var itself is overwritten further
  // down.
  if (m_etype == type_pvar && value().pvar != nullptr && value().pvar != this) {
    // When the target is the source itself the value is already there.
    if (value().pvar != &source) *value().pvar = source;
    return *this;
  }
  if (&source == this) return *this;
  // A source that is a string, int or var pointer is read through: a type_pint32 on an int of 7
  // assigns a plain 7, and a null one assigns 0. The other pointer kinds reach the default case of
  // the second switch and are copied as pointers.
  switch (source.m_etype) {
    case type_pstring:
      return source.value().pstr != nullptr ? operator=(*source.value().pstr) : operator=(string());
    case type_pint32:
      return source.value().pi32 != nullptr ? operator=(*source.value().pi32) : operator=(0);
    case type_pvar:
      // A null or self reference as source has no value to fetch, so it goes on to the second
      // switch and is copied as a reference word.
      if (source.value().pvar != nullptr && source.value().pvar != &source) return operator=(*source.value().pvar);
      break;
    default:
      break;
  }
  // The copy is made before the old value goes: the source may live inside it.
  var copy;
  switch (source.m_etype) {
    case type_string:
      copy.m_etype = type_string;
      copy.text() = source.text();
      break;
    case type_element:
      copy.m_etype = type_element;
      // An element is shared and gets one more reference, while the containers below are copied in
      // full, so changing the copy leaves the source alone.
      if (object* o = source.value().pobj) {
        o->add_ref();
        copy.value().pobj = o;
      }
      break;
    case type_stra:
      copy.m_etype = type_stra;
      // The kind is copied even if the source has no array yet. Such a var counts as empty, and
      // stra() makes the array on demand.
      if (source.owns()) copy.hold_new(new string_array<>(*source.value().pstra), type_stra);
      break;
    case type_inta:
      copy.m_etype = type_inta;
      if (source.owns()) copy.hold_new(new numeric_array<int>(*source.value().pinta), type_inta);
      break;
    case type_int64a:
      copy.m_etype = type_int64a;
      if (source.owns()) copy.hold_new(new numeric_array<::int64>(*source.value().pint64a), type_int64a);
      break;
    case type_vara:
      copy.m_etype = type_vara;
      if (source.owns()) copy.hold_new(new var_array(*source.value().pvara), type_vara);
      break;
    case type_memory:
      copy.m_etype = type_memory;
      if (source.owns()) copy.hold_new(new ::memory(*source.value().pmemory), type_memory);
      break;
    case type_propset:
      copy.m_etype = type_propset;
      if (source.owns()) copy.hold_new(new property_set(*source.value().ppropset), type_propset);
      break;
    case type_prop:
      copy.m_etype = type_prop;
      if (source.owns()) copy.hold_new(new property_holder(source.value().pholder->m_property), type_prop);
      break;
    case type_id:
      // The id has to be brought to life in the storage before it can be assigned to.
      copy.reset_to(type_id);
      copy.ident() = source.ident();
      break;
    case type_raw24:
      copy.m_etype = type_raw24;
      if (source.owns()) copy.value().praw = new_raw24(*source.value().praw);
      break;
    default:
      // Every other kind is its value word.
      copy.m_etype = source.m_etype;
      copy.value() = source.value();
      break;
  }
  // Copying is finished here, and release_all and take do not throw. An exception while copying
  // therefore leaves this var with its old value.
  release_all();
  take(copy);
  return *this;
}

var& var::operator=(var&& source) {
  // An unset var may still carry a text block, which unset and hold_new test for as well, so
  // release_all runs before the words are taken over. Pointer kinds are kept out because they need
  // the rules of the copying assignment.
  if (m_etype == type_new && &source != this && !is_pointer_kind(source.m_etype)) {
    // Nothing held here to give up: the value changes places whole, the source is left unset.
    release_all();
    take(source);
    return *this;
  }
  if (source.m_etype == type_string && m_etype != type_pvar && &source != this) {
    // The texts change hands (no count touched); the source is left unset, as a moved
    // container is, and the old text goes with it.
    release_all();
    take(source);
    return *this;
  }
  // Numbers, ids, elements and raw blocks are copied from here on, and the source keeps its value.
  // Only containers go on to be moved, which spares copying their elements.
  if (m_etype == type_pvar || source.m_etype == type_pstring || source.m_etype == type_pint32 ||
      source.m_etype == type_pvar || &source == this || is_container_kind(source.m_etype) == false) {
    return operator=(static_cast<const var&>(source));
  }
  // The source is emptied before the old value goes: it may live inside it.
  var keep(std::move(source));
  release_all();
  take(keep);
  return *this;
}

void var::unset() {
  // The test spares a var that is already unset and has no text the work of a reset.
  if (m_etype != type_new || text().has_block()) reset_to(type_new);
}

// Tries to store the value where this var points, and tells whether it did. A pointer of exactly
// the matching kind is written to; a reference passes the assignment on to its target. On false
// the caller replaces this var's own value. A type_pint32 var assigned the int 5 stays a pointer
// and its int becomes 5, but assigned a 64-bit value it turns into a type_int64 var.
template <class P, class T>
bool var::write_through(e_type pointer_kind, const T& value) {
  if (m_etype == pointer_kind && this->value().p != nullptr) {
    *static_cast<P*>(this->value().p) = value;
    return true;
  }
  if (m_etype == type_pvar && this->value().pvar != nullptr && this->value().pvar != this) {
    *this->value().pvar = value;
    return true;
  }
  return false;
}

var& var::operator=(int value) {
  if (write_through<int>(type_pint32, value)) return *this;
  reset_to(type_int32);
  this->value().i32 = value;
  return *this;
}

var& var::assign(::int64 value) {
  if (write_through<::int64>(type_pint64, value)) return *this;
  reset_to(type_int64);
  this->value().i64 = value;
  return *this;
}

var& var::operator=(::uint64 value) {
  if (write_through<::uint64>(type_puint64, value)) return *this;
  reset_to(type_uint64);
  this->value().u64 = value;
  return *this;
}

var& var::assign(bool value) {
  if (write_through<bool>(type_pbool, value)) return *this;
  reset_to(type_bool);
  this->value().b = value;
  return *this;
}

var& var::operator=(const string& text) {
  if (write_through<string>(type_pstring, text)) return *this;
  string keep(text);  // the text may be this var's own
  reset_to(type_string);
  this->text() = std::move(keep);
  return *this;
}

var& var::assign(string&& text) {
  // Written through a pointer or a reference, the text is copied, since write_through takes it as
  // const. Only the var's own value takes over the block of the argument.
  if (write_through<string>(type_pstring, text)) return *this;
  string keep(std::move(text));
  reset_to(type_string);
  this->text() = std::move(keep);
  return *this;
}

var& var::operator=(const char* text) { return operator=(text == nullptr ? string() : string(text)); }

var& var::operator=(const char16_t* text) { return operator=(text == nullptr ? string() : string(text)); }

var& var::operator=(const id& value) {
  if (m_etype == type_pid && this->value().pid != nullptr) {
    *this->value().pid = value;
    return *this;
  }
  if (m_etype == type_pvar && this->value().pvar != nullptr && this->value().pvar != this) {
    // If the chain leads back to this var there is no target to write to, and the reference itself
    // is replaced by the id below.
    var& target = referenced();
    if (&target != this) {
      target = value;
      return *this;
    }
  }
  // The id may be this var's own, and reset_to ends that one before the new one is stored.
  const id keep(value);
  reset_to(type_id);
  ident() = keep;
  return *this;
}

// This assignment, like those of float and double below, does not go through write_through: a var
// that is a reference or a pointer is replaced itself and its target stays unchanged.
var& var::operator=(::uint32 value) {
  reset_to(type_uint32);
  this->value().u32 = value;
  return *this;
}

var& var::operator=(float value) {
  reset_to(type_float);
  this->value().f = value;
  return *this;
}

var& var::assign(double value) {
  reset_to(type_double);
  this->value().d = value;
  return *this;
}

var& var::operator=(object* element) {
  if (m_etype == type_element && value().pobj == element) return *this;
  // The new reference is taken before the old element is released, because the old one may hold
  // the last reference to the new one.
  if (element != nullptr) element->add_ref();
  reset_to(type_element);
  value().pobj = element;
  return *this;
}

// This and the container assignments below copy the argument before hold_new lets the old value
// go, so the argument may be part of that value. Assigning a var its own container does nothing. A
// var that is a reference is replaced, not written through.
var& var::operator=(const string_array<>& a) {
  if (m_etype == type_stra && owns() && value().pstra == &a) return *this;
  hold_new(new string_array<>(a), type_stra);
  return *this;
}

var& var::operator=(const numeric_array<int>& a) {
  if (m_etype == type_inta && owns() && value().pinta == &a) return *this;
  hold_new(new numeric_array<int>(a), type_inta);
  return *this;
}

var& var::operator=(const numeric_array<::int64>& a) {
  if (m_etype == type_int64a && owns() && value().pint64a == &a) return *this;
  hold_new(new numeric_array<::int64>(a), type_int64a);
  return *this;
}

var& var::operator=(const var_array& a) {
  if (m_etype == type_vara && owns() && value().pvara == &a) return *this;
  hold_new(new var_array(a), type_vara);
  return *this;
}

var& var::operator=(const property_set& set) {
  if (m_etype == type_propset && owns() && value().ppropset == &set) return *this;
  hold_new(new property_set(set), type_propset);
  return *this;
}

var& var::operator=(const ::memory& buffer) {
  if (m_etype == type_memory && owns() && value().pmemory == &buffer) return *this;
  hold_new(new ::memory(buffer), type_memory);
  return *this;
}

var& var::operator=(const raw24_value& value) {
  // The bytes are copied first because they may be those of this var's own block, which reset_to
  // frees.
  raw24_value* block = new_raw24(value);
  reset_to(type_raw24);
  this->value().praw = block;
  return *this;
}

// The var does not own what p points to and will not free it, so the target has to live for as
// long as the var is read or written through.
var& var::set_pointer(e_type pointer_kind, void* p) {
  reset_to(pointer_kind);
  value().p = p;
  return *this;
}

var& var::operator=(string* p) { return set_pointer(type_pstring, p); }
var& var::operator=(int* p) { return set_pointer(type_pint32, p); }
var& var::operator=(::uint32* p) { return set_pointer(type_puint32, p); }
var& var::operator=(::int64* p) { return set_pointer(type_pint64, p); }
var& var::operator=(::uint64* p) { return set_pointer(type_puint64, p); }
var& var::operator=(bool* p) { return set_pointer(type_pbool, p); }
var& var::operator=(id* p) { return set_pointer(type_pid, p); }
var& var::operator=(raw24_value* p) { return set_pointer(type_praw24, p); }

// A null or a pointer to this very var may be stored. Reading stops at such a reference, and
// assigning a value to it replaces the var itself.
var& var::operator=(var* p) {
  if (m_etype == type_pvar && value().pvar == p) return *this;
  reset_to(type_pvar);
  value().pvar = p;
  return *this;
}

void var::change_type(e_type type, bool convert) {
  // Changing a var to the kind it already has drops an owned container or block and keeps the
  // kind, so what remains is an empty container that the typed accessors fill on demand. A number
  // keeps its value.
  if (type == m_etype) {
    release_owned();
    return;
  }
  // The value is converted before the old element goes, so a collection still gives its text.
  var converted;
  bool has_conversion = false;
  // The kinds listed here have a conversion; for another kind the flag goes back to false and the
  // old word is carried over where the rules below allow it. int32() can throw for an id, and at
  // this point the var is still untouched.
  if (convert) {
    has_conversion = true;
    switch (type) {
      case type_string:
        converted.text() = get_string();
        break;
      case type_int32:
        converted.value().i32 = int32();
        break;
      case type_uint32:
        converted.value().u32 = uint32();
        break;
      case type_double:
        converted.value().d = get_double();
        break;
      case type_id:
        converted.reset_to(type_id);
        converted.ident() = get_id();
        break;
      default:
        has_conversion = false;
        break;
    }
  }
  const bool was_container = is_container_kind(m_etype);
  const bool was_pointer = is_pointer_kind(m_etype);
  // The bytes of a kind-35 value leave their block: the first eight stay as the value word.
  ::uint64 low = 0;
  if (m_etype == type_raw24 && value().praw != nullptr) std::memcpy(&low, value().praw->bytes, sizeof low);
  release_owned();
  // release_owned zeroed the word together with the block, so the bytes saved above are put back
  // as the value.
  if (m_etype == type_raw24) value().u64 = low;
  if (m_etype == type_id) leave_id();
  // Stale words never become a pointer: a container kind's words point to a released
  // container, and a number read as a pointer would point anywhere. The owning kinds start
  // from nothing.
  if (was_container || is_container_kind(type) || is_owning_kind(type) || (is_pointer_kind(type) && !was_pointer))
    value().u64 = 0;
  const ::uint64 kept = value().u64;
  if (type == type_raw24) {
    raw24_value bytes{};
    std::memcpy(bytes.bytes, &kept, sizeof kept);
    value().praw = new_raw24(bytes);
  }
  // Must come after the last use of the word, since the id is built over it.
  if (type == type_id) become_id();
  m_etype = type;
  // The converted value goes in last, when the storage has the shape of the new kind.
  if (has_conversion) {
    if (type == type_string)
      text() = std::move(converted.text());
    else if (type == type_id)
      ident() = converted.ident();
    else
      value() = converted.value();
  }
  // A text var always has a text.
  if (type == type_string && !text().has_block()) text() = string();
}

// ---------------------------------------------------------------------------------------------
// typed accessors

string_array<>& var::stra() {
  // Works on the var a reference leads to and turns it into an array in place: an int32 of 7
  // becomes an array with the single text "7". The returned reference belongs to that var and ends
  // when its value is replaced.
  var& v = referenced();
  if (v.m_etype == type_stra) {
    if (!v.owns()) v.hold_new(new string_array<>, type_stra);
    return *v.value().pstra;
  }
  // The array is built aside because at() still reads the old value. If reading an element throws,
  // the array is deleted and the var keeps what it had.
  auto* a = new string_array<>;
  try {
    // An empty text would count as one element, so it is tested here and gives an empty array. The
    // numeric accessors below have no such test: there an empty text gives one element, 0.
    if (!v.is_empty()) {
      const int n = v.get_count();
      for (int i = 0; i < n; ++i) a->add(v.at(i).get_string());
    }
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_stra);
}

numeric_array<int>& var::inta() {
  var& v = referenced();
  if (v.m_etype == type_inta) {
    if (!v.owns()) v.hold_new(new numeric_array<int>, type_inta);
    return *v.value().pinta;
  }
  // Built aside like the text array. An id element that does not fit 32 bits makes int32() throw,
  // and the old value stays.
  auto* a = new numeric_array<int>;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) a->add(v.at(i).int32());
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_inta);
}

numeric_array<::int64>& var::int64a() {
  var& v = referenced();
  if (v.m_etype == type_int64a) {
    if (!v.owns()) v.hold_new(new numeric_array<::int64>, type_int64a);
    return *v.value().pint64a;
  }
  auto* a = new numeric_array<::int64>;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) a->add(v.at(i).int64());
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_int64a);
}

var_array& var::vara() {
  var& v = referenced();
  if (v.m_etype == type_vara) {
    if (!v.owns()) v.hold_new(new var_array, type_vara);
    return *v.value().pvara;
  }
  if (v.m_etype == type_new) return *v.hold_new(new var_array, type_vara);
  auto* a = new var_array;
  try {
    const int n = v.get_count();
    // The elements keep their kinds, so an array of texts becomes an array of string vars.
    for (int i = 0; i < n; ++i) a->add(v.at(i));
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_vara);
}

property_set& var::propset() {
  var& v = referenced();
  if (v.m_etype == type_propset) {
    if (!v.owns()) v.hold_new(new property_set, type_propset);
    return *v.value().ppropset;
  }
  // An unset var has no elements to keep.
  if (v.m_etype == type_new) return *v.hold_new(new property_set, type_propset);
  auto* set = new property_set;
  try {
    const int n = v.get_count();
    // Elements that had no names get their positions as keys: a plain text becomes a set with that
    // text under 0.
    for (int i = 0; i < n; ++i) set->set_at(id(i), v.at(i));
  } catch (...) {
    delete set;
    throw;
  }
  return *v.hold_new(set, type_propset);
}

namespace {
// A new container made at the start of a block of the arena (of bytes, at least the
// container's size); the block goes back if the making fails.
template <class C>
C* make_in(chunk_arena& arena, std::size_t bytes = sizeof(C)) {
  // The size is kept from the compiler: for a size it knows it zeroes the block with a string
  // instruction, whose start costs more than the library's vector stores of these few bytes
  // (an array's object took twice as long to make).
  asm("" : "+r"(bytes));
  // The block may be larger than the object; the room behind it is for the slots or nodes that
  // new_vara and new_propset embed.
  void* block = arena.alloc(bytes);
  try {
    return ::new (block) C;
  } catch (...) {
    memory_free(block);
    throw;
  }
}
}  // namespace

// Unlike vara(), this does not convert: whatever the var held is dropped for a new empty array.
var_array& var::new_vara(chunk_arena& arena) {
  var& v = referenced();
  return *v.hold_new(make_in<var_array>(arena), type_vara);
}

var_array& var::new_vara(chunk_arena& arena, int elements) {
  // The array object is rounded up to a multiple of 16 so that the slots behind it start aligned:
  // a size of 40 gives (40 + 15) & ~15 = 48.
  constexpr std::size_t head = (sizeof(var_array) + 15) & ~std::size_t{15};
  // Without a positive count, or when object and slots together exceed the largest shared block,
  // the array is made without embedded slots. The product is taken in size_t, so a large count
  // does not overflow an int.
  if (elements <= 0 || head + static_cast<std::size_t>(elements) * sizeof(var) > chunk_arena::largest_shared) return new_vara(arena);
  var& v = referenced();
  var_array* a = make_in<var_array>(arena, head + static_cast<std::size_t>(elements) * sizeof(var));
  // Slots and object share one block, so a single allocation serves both and they lie next to each
  // other in memory.
  a->embed_slots(reinterpret_cast<char*>(a) + head, elements);
  return *v.hold_new(a, type_vara);
}

property_set& var::new_propset(chunk_arena& arena) {
  var& v = referenced();
  return *v.hold_new(make_in<property_set>(arena), type_propset);
}

property_set& var::new_propset(chunk_arena& arena, int members) {
  constexpr std::size_t head = (sizeof(property_set) + 15) & ~std::size_t{15};
  const std::size_t node = sizeof(property_map::assoc);
  // The same layout as for arrays, with map nodes in place of slots and the same fall back for
  // counts that are not positive or do not fit.
  if (members <= 0 || head + static_cast<std::size_t>(members) * node > chunk_arena::largest_shared) return new_propset(arena);
  var& v = referenced();
  property_set* set = make_in<property_set>(arena, head + static_cast<std::size_t>(members) * node);
  set->embed_nodes(reinterpret_cast<char*>(set) + head, members);
  return *v.hold_new(set, type_propset);
}

property& var::prop() {
  var& v = referenced();
  // Nothing is converted: a var of another kind loses its value and gets a new holder. memory()
  // below does the same with a buffer.
  if (v.m_etype != type_prop || !v.owns()) v.hold_new(new property_holder, type_prop);
  return v.value().pholder->m_property;
}

::memory& var::memory() {
  var& v = referenced();
  if (v.m_etype != type_memory || !v.owns()) v.hold_new(new ::memory, type_memory);
  return *v.value().pmemory;
}

::memory& var::get_memory() const {
  const var& v = referenced();
  // The const access cannot make a buffer, so it throws instead. What is thrown is a plain int,
  // which a handler for exception objects does not catch.
  if (v.m_etype != type_memory || !v.owns()) throw 0;
  return *v.value().pmemory;
}

var::raw24_value& var::raw24() {
  // This method looks at the var itself and does not follow a reference, so a type_pvar var would
  // be turned into a raw block.
  if (m_etype == type_praw24 && value().praw != nullptr) return *value().praw;
  if (m_etype != type_raw24 || value().praw == nullptr) {
    // A number's eight bytes come along as the first of the 24.
    const ::uint64 low = m_etype == type_id || is_container_kind(m_etype) || is_pointer_kind(m_etype) ||
                                 is_owning_kind(m_etype)
                             ? 0
                             : value().u64;
    raw24_value bytes{};
    std::memcpy(bytes.bytes, &low, sizeof low);
    // The block is allocated while the old value still stands, so a failed allocation changes
    // nothing.
    raw24_value* block = new_raw24(bytes);
    reset_to(type_raw24);
    value().praw = block;
  }
  return *value().praw;
}

// Converts the var in place, unlike get_string, which returns a copy. The returned reference is
// the var's own text, or the pointed-to string for a type_pstring var, and holds until that
// changes.
const string& var::as_string() {
  var& v = referenced();
  if (v.m_etype == type_string) return v.text();
  if (v.m_etype == type_pstring && v.value().pstr != nullptr) return *v.value().pstr;
  // The text is made before reset_to, which destroys the value it is made from.
  string text = v.get_string();
  v.reset_to(type_string);
  v.text() = std::move(text);
  return v.text();
}

const id& var::as_id() {
  var& v = referenced();
  if (v.m_etype == type_pid && v.value().pid != nullptr) return *v.value().pid;
  if (v.m_etype != type_id) {
    // Read before reset_to for the same reason as in as_string. A var that already holds an id is
    // returned unchanged.
    const id value = v.get_id();
    v.reset_to(type_id);
    v.ident() = value;
  }
  return v.ident();
}

const char* var::c_str() const {
  if (m_etype == type_string) return text().c_str();
  if (m_etype == type_id) {
    // An id var has no room for a text of its own: a text id gives its interned text, any
    // other id the interned form of its text, which lives as long as the process.
    if (const char* t = ident().c_str()) return t;
    return id(ident().to_string()).c_str();
  }
  // The text is stored beside the value, whose kind and word stay as they are. Though const, the
  // call writes to the var: the pointer holds until the next c_str call or a change of the value,
  // and two threads must not do this on one var at the same time.
  var& self = const_cast<var&>(*this);
  self.text() = get_string();
  return text().c_str();
}

object* var::get_object() const {
  // The pointer comes without a reference of its own, so a caller that keeps it longer than the
  // var must call add_ref.
  const var& v = referenced();
  return v.m_etype == type_element ? v.value().pobj : nullptr;
}

// ---------------------------------------------------------------------------------------------
// conversions

string var::get_string(const char* default_text) const {
  // default_text applies to type_null alone. Kinds with no text form here, such as type_float,
  // elements, sets and var arrays, give an empty text.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return v.text();
    case type_pstring:
      return v.value().pstr != nullptr ? *v.value().pstr : string();
    case type_null:
      return default_text != nullptr ? string(default_text) : string();
    case type_int32: {
      string s;
      s = v.value().i32;
      return s;
    }
    case type_uint32: {
      string s;
      s = v.value().u32;
      return s;
    }
    case type_int64: {
      string s;
      s = v.value().i64;
      return s;
    }
    case type_uint64: {
      // The largest 64-bit number has 20 digits, so 24 bytes are enough. to_chars writes no
      // terminator, so the string is made from the length.
      char buffer[24];
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.value().u64);
      return string(buffer, static_cast<strsize>(r.ptr - buffer));
    }
    case type_double:
      return fixed_text(v.value().d);
    case type_bool:
      // The text "1" read back with get_bool is true again, but is_true accepts only the word
      // "true" from a text.
      return string(v.value().b ? "1" : "0");
    case type_stra: {
      // The texts are joined without a separator: "a" and "b" give "ab". implode is the way to get
      // something between them.
      string s;
      if (v.owns())
        for (const string* e : *v.value().pstra) s += *e;
      return s;
    }
    case type_id:
      return v.ident().to_string();
    case type_pid:
      return v.value().pid != nullptr ? v.value().pid->to_string() : string();
    default:
      return string();
  }
}

::int32 var::int32(::int32 default_value) const {
  // The default is given for null pointers and for kinds that are not listed, which include
  // type_float and type_bool.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_int32(v.text());
    case type_pstring:
      return v.value().pstr != nullptr ? text_to_int32(*v.value().pstr) : default_value;
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
      // The 64-bit kinds give their low half, so 2^32 + 5 reads as 5.
      return static_cast<::int32>(v.value().u32);
    case type_double:
      return truncate_double(v.value().d);
    case type_id:
    case type_pid: {
      // For a null type_pid, v.ident() merely gives the reference something to bind to; the next
      // line returns before it is read.
      const id& i = v.m_etype == type_id ? v.ident() : (v.value().pid != nullptr ? *v.value().pid : v.ident());
      if (v.m_etype == type_pid && v.value().pid == nullptr) return default_value;
      // Ids are checked where plain numbers are cut off: a text id, or an integer id outside the
      // 32-bit range, throws instead of giving a wrong number.
      if (i.is_text() || (i.is_integer() && (i.body() < INT32_MIN || i.body() > INT32_MAX)))
        throw overflow_error(get_thread_app(), "var contains id that does not fit 32 bit integer");
      return static_cast<::int32>(i.as_int64());
    }
    default:
      return default_value;
  }
}

::uint32 var::uint32(::uint32 default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      // The text goes through the signed reading, so "-1" gives 4294967295. A double is not among
      // the cases here and gives the default, unlike in int32().
      return static_cast<::uint32>(text_to_int32(v.text()));
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
      return v.value().u32;
    default:
      return default_value;
  }
}

::int64 var::int64(::int64 default_value) const {
  // The 32-bit kinds need separate cases because one extends the sign and the other does not: the
  // same bits give -1 for type_int32 and 4294967295 for type_uint32. A type_uint64 value from 2^63
  // up comes out negative, and compare_vars casts it back.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_int64(v.text());
    case type_int32:
      return v.value().i32;
    case type_uint32:
      return v.value().u32;
    case type_int64:
    case type_uint64:
      return v.value().i64;
    default:
      return default_value;
  }
}

::int64 var::get_long(::int64 default_value) const {
  // The 64-bit kinds and doubles are not read here and give the default.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return msvc::atol(v.text());
    case type_int32:
      return v.value().i32;
    case type_uint32:
      return v.value().u32;
    default:
      return default_value;
  }
}

double var::get_double(double default_value) const {
  // A 64-bit number beyond 2^53 may be rounded, because a double has 53 bits for its digits.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_double(v.text());
    case type_int32:
      return v.value().i32;
    case type_uint32:
      return v.value().u32;
    case type_int64:
      return static_cast<double>(v.value().i64);
    case type_uint64:
      return static_cast<double>(v.value().u64);
    case type_float:
      return v.value().f;
    case type_double:
      return v.value().d;
    default:
      return default_value;
  }
}

float var::get_float(float default_value) const {
  const var& v = referenced();
  // A float is returned as it is; the listed kinds go through get_double and are narrowed. The
  // second switch keeps kinds without a number away from get_double, so that the default of this
  // method is used for them.
  if (v.m_etype == type_float) return v.value().f;
  switch (v.m_etype) {
    case type_string:
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
    case type_double:
      return static_cast<float>(v.get_double());
    default:
      return default_value;
  }
}

bool var::get_bool(bool default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      // A text is true unless it is empty, "0" or "false" in any case, so even "no" is true. This
      // is wider than is_true, which wants the word "true".
      return !(v.text().is_empty() || msvc::stricmp(v.text(), "false") == 0 || msvc::stricmp(v.text(), "0") == 0);
    case type_int32:
    case type_uint32:
      return v.value().u32 != 0;
    case type_int64:
    case type_uint64:
      return v.value().u64 != 0;
    case type_double:
      return v.value().d != 0.0;
    case type_element:
      return v.owns();
    case type_bool:
      return v.value().b;
    default:
      return default_value;
  }
}

// Judges the var's own kind, and follows a reference only in the type_pvar case. A pointer kind is
// judged by its target and is false when null. The default is used for kinds without a case.
bool var::is_true(bool default_value) const {
  switch (m_etype) {
    case type_new:
    case type_null:
    case type_empty:
    case type_skip:
      return false;
    case type_present:
    case type_raw64_a:
    case type_raw64_b:
      return true;
    case type_result:
      return value().i32 != 0;
    case type_string:
      return text_is_true(text());
    case type_pstring:
      return value().pstr != nullptr && text_is_true(*value().pstr);
    case type_int32:
    case type_uint32:
      return value().u32 != 0;
    case type_pint32:
    case type_puint32:
      return value().pu32 != nullptr && *value().pu32 != 0;
    case type_int64:
    case type_uint64:
      return value().u64 != 0;
    case type_pint64:
    case type_puint64:
      return value().pu64 != nullptr && *value().pu64 != 0;
    case type_float:
      return value().f != 0.0f;
    case type_double:
      return value().d != 0.0;
    case type_pvar: {
      if (value().pvar == nullptr) return false;
      const var& r = referenced();
      // A reference back to itself (directly or round a chain) counts as true.
      if (&r == this || r.m_etype == type_pvar) return true;
      return r.is_true(default_value);
    }
    case type_bool:
      return value().b;
    case type_pbool:
      return value().pb != nullptr && *value().pb;
    case type_stra: {
      // An array of texts or of numbers must have at least one element and all of them true. The
      // arrays of 64-bit numbers below follow the same rule.
      if (!owns() || value().pstra->is_empty()) return false;
      for (const string* e : *value().pstra)
        if (!text_is_true(*e)) return false;
      return true;
    }
    case type_inta: {
      if (!owns() || value().pinta->is_empty()) return false;
      for (int i = 0; i < value().pinta->get_size(); ++i)
        if (value().pinta->get_data()[i] == 0) return false;
      return true;
    }
    case type_int64a: {
      if (!owns() || value().pint64a->is_empty()) return false;
      for (int i = 0; i < value().pint64a->get_size(); ++i)
        if (value().pint64a->get_data()[i] == 0) return false;
      return true;
    }
    case type_vara: {
      // Here only a missing array is false. An array that exists but has no elements passes the
      // loop and is true, and the same holds for sets below.
      if (!owns()) return false;
      for (int i = 0; i < value().pvara->get_size(); ++i)
        if (!value().pvara->get_data()[i].is_true()) return false;
      return true;
    }
    case type_propset:
      if (!owns()) return false;
      for (const property* p : *value().ppropset)
        if (!p->m_element2.is_true()) return false;
      return true;
    case type_prop:
      return value().pholder != nullptr;
    case type_element:
    case type_memory:
      return owns();
    case type_id:
      return ident().is_text() ? text_is_true(ident().c_str()) : (ident().is_integer() && ident().body() != 0);
    case type_pid:
      if (value().pid == nullptr) return false;
      return value().pid->is_text() ? text_is_true(value().pid->c_str()) : (value().pid->is_integer() && value().pid->body() != 0);
    case type_raw8_a:
    case type_raw8_b:
      return value().b8 != 0;
    case type_raw24:
    case type_praw24: {
      const raw24_value* r = value().praw;
      if (r == nullptr) return false;
      // Bytes 8 to 23 decide. The first eight, where raw24() puts the word of a former number,
      // have no influence.
      for (int i = 8; i < 24; ++i)
        if (r->bytes[i] != 0) return true;
      return false;
    }
    default:
      return default_value;
  }
}

id var::get_id(const char* default_text) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_null:
      return id(default_text);
    case type_string:
      return id(v.text());
    case type_pstring:
      return v.value().pstr != nullptr ? id(*v.value().pstr) : id();
    case type_int32:
    case type_uint32:
    case type_int64:
      // These integer kinds pass through 32 signed bits: a type_uint32 of 4294967295 gives the id
      // -1, and an int64 of 2^32 + 5 gives the id 5.
      return id(static_cast<::int64>(static_cast<::int32>(v.value().u32)));
    case type_double:
      return id(fixed_text(v.value().d));
    case type_id:
      return v.ident();
    case type_pid:
      return v.value().pid != nullptr ? *v.value().pid : id();
    default:
      return id();
  }
}

void var::copy_string(char* buffer) const {
  // The buffer must have room for the text and its terminator, length + 1 bytes; there is no way
  // to pass its size.
  const string s = get_string();
  std::memcpy(buffer, s.c_str(), static_cast<std::size_t>(s.get_length()) + 1);
}

var var::dereference() const {
  // Replaces a string, int or bool pointer by a copy of its target, with an empty text, 0 or false
  // for null. For other kinds the var at the end of the reference chain is copied.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_pstring:
      return var(v.value().pstr != nullptr ? *v.value().pstr : string());
    case type_pint32:
      return var(v.value().pi32 != nullptr ? *v.value().pi32 : 0);
    case type_pbool:
      return var(v.value().pb != nullptr && *v.value().pb);
    default:
      return v;
  }
}

// ---------------------------------------------------------------------------------------------
// kind queries

bool var::is_empty() const {
  // Empty means without a value. The number 0 is not empty, and neither is an array or set without
  // elements; get_count tells about those.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_new:
    case type_null:
    case type_empty:
      return true;
    case type_string:
      return v.text().is_empty();
    case type_element:
      return !v.owns();
    case type_id:
      return v.ident().is_empty();
    case type_pid:
      return v.value().pid == nullptr || v.value().pid->is_empty();
    default:
      return false;
  }
}

int var::get_count() const {
  // A single value counts as one element, and at(0) returns it, so a loop over get_count and at
  // works for single values as well as arrays. type_int64a has no case here and also counts as
  // one.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_new:
    case type_null:
    case type_empty:
    case type_skip:
      return 0;
    case type_stra:
      return v.owns() ? v.value().pstra->get_size() : 0;
    case type_inta:
      return v.owns() ? v.value().pinta->get_size() : 0;
    case type_vara:
      return v.owns() ? v.value().pvara->get_size() : 0;
    case type_propset:
      return v.owns() ? v.value().ppropset->get_count() : 0;
    default:
      return 1;
  }
}

bool var::is_array() const {
  // Relies on the same run of enumerators as is_container_kind, without type_memory and
  // type_int64a.
  const ::uint32 t = referenced().m_etype;
  return t >= type_stra && t <= type_propset;
}

bool var::is_number() const {
  // Asks for the kind, not the content: the text "12" is no number here, though is_integer accepts
  // it.
  const var& v = referenced();
  switch (v.m_etype) {
    case type_int32:
    case type_pint32:
    case type_uint32:
    case type_int64:
    case type_pint64:
    case type_uint64:
    case type_puint64:
    case type_double:
      return true;
    case type_present:
    case type_puint32:
    case type_float:
      throw not_implemented(get_thread_app(), "var::is_number");
    default:
      // Depends on the order of the enumerators: a kind added after type_int64a throws here until
      // it gets a case of its own.
      if (v.m_etype > type_int64a) throw not_implemented(get_thread_app(), "var::is_number");
      return false;
  }
}

// Looks at the var itself without following a reference. The 64-bit kinds are not simple, so they
// fail passes_number_test and need the early returns in is_natural and is_integer.
bool var::is_simple() const {
  switch (m_etype) {
    case type_string:
    case type_int32:
    case type_pint32:
    case type_uint32:
    case type_double:
    case type_bool:
      return true;
    default:
      return false;
  }
}

namespace {

// The number test shared by the three classes: a simple value whose number is whole and at
// most 2^31 in size.
bool passes_number_test(const var& v, string& text) {
  // Leaves the text in the second argument for the shape test that must follow: "abc" reads as 0
  // and passes here, and only the shape test rejects it. "12.5" fails, since 12.5 modulo 1 is 0.5.
  if (!v.is_simple()) return false;
  text = v.get_string();
  const double d = text_to_double(text);
  return std::fmod(d, 1.0) == 0.0 && std::fabs(d) <= 2147483648.0;
}

const char* skip_digits(const char* p) {
  while (msvc::is_digit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The natural test trims white space first; the integer test reads the text as it is.
bool whole_number_text(const string& text, bool allow_minus) {
  // Trimming goes with the natural test, so " 12" is natural but not an integer. "+12" passes both
  // tests, "-12" only the integer one.
  const string t = allow_minus ? text : text.trimmed();
  const char* p = t.c_str();
  if (*p == '+' || (allow_minus && *p == '-'))
    ++p;
  else if (!msvc::is_digit(static_cast<unsigned char>(*p)))
    return false;
  return *skip_digits(p) == '\0';
}

// Accepts digits, a fraction, and an exponent with white space around the e, but no sign after the
// e: "1e5" passes and "1e+5" does not. White space may end the text but not begin it.
bool real_text(const string& text) {
  const char* p = text.c_str();
  if (*p == '+' || *p == '-')
    ++p;
  else if (!msvc::is_digit(static_cast<unsigned char>(*p)))
    return false;
  p = skip_digits(p);
  if (*p == '.') p = skip_digits(p + 1);
  while (msvc::is_space(static_cast<unsigned char>(*p))) ++p;
  if (*p == 'e' || *p == 'E') {
    ++p;
    while (msvc::is_space(static_cast<unsigned char>(*p))) ++p;
    p = skip_digits(p);
    if (*p == '.') ++p;
    p = skip_digits(p);
  }
  return *p == '\0';
}

}  // namespace

bool var::is_natural() const {
  if (m_etype == type_uint32 || m_etype == type_uint64) return true;
  string text;
  return passes_number_test(*this, text) && whole_number_text(text, false);
}

bool var::is_integer() const {
  if (m_etype == type_int32 || m_etype == type_int64) return true;
  string text;
  return passes_number_test(*this, text) && whole_number_text(text, true);
}

// Whole numbers count as real too: an int32 of 12 has the text "12", which passes both tests.
// compare_vars therefore handles ordinary 32-bit numbers as doubles.
bool var::is_real() const {
  if (m_etype == type_double) return true;
  string text;
  return passes_number_test(*this, text) && real_text(text);
}

bool var::is_floating() const {
  if (m_etype == type_float) return true;
  return is_real();
}

// ---------------------------------------------------------------------------------------------
// comparison

namespace {

// Returns -1, 0 or 1, or -2 when there is no order, so a caller testing for less than zero also
// gets the -2. The number tests run from wide to narrow, and texts are compared as texts only if
// neither side looks like a number.
int compare_vars(const var& a, const var& b, bool ignore_case) {
  const ::uint32 t = a.get_type();
  // Only the left side is tested for being an array.
  if (t == var::type_stra || t == var::type_inta || t == var::type_vara) return -2;
  // One real side is enough to compare both as doubles. The texts "10" and "9" compare as 10 and
  // 9, so the first is greater, though in text order it would be less. Against a number, a text
  // like "abc" reads as 0.
  if (a.is_real() || b.is_real()) {
    const double x = a.get_double(0.0);
    const double y = b.get_double(0.0);
    if (x == y) return 0;
    if (x > y) return 1;
    if (x < y) return -1;
    // Reached when a side is NaN, for which all three comparisons are false.
    return -2;
  }
  // Whole numbers are compared by value, not by a wrapping difference, and 64-bit kinds in
  // 64 bits: a difference of 2^32 must not compare equal.
  const bool wide = is_64_bit_kind(a.get_type()) || is_64_bit_kind(b.get_type());
  if (a.is_integer() || b.is_integer()) {
    // An int64 pair arrives here because the 64-bit kinds are not simple and so do not count as
    // real.
    if (wide) return three_way(a.int64(0), b.int64(0));
    return three_way(a.int32(0), b.int32(0));
  }
  if (a.is_natural() || b.is_natural()) {
    // int64() returns a large unsigned value as a negative number; the cast back restores it, so
    // 2^64 - 1 is greater than 1.
    if (wide) return three_way(static_cast<::uint64>(a.int64(0)), static_cast<::uint64>(b.int64(0)));
    return three_way(a.uint32(0), b.uint32(0));
  }
  const string x = a.get_string();
  const string y = b.get_string();
  return sign_of(ignore_case ? msvc::stricmp(x, y) : std::strcmp(x, y));
}

}  // namespace

int var::compare(const var& other) const { return compare_vars(referenced(), other.referenced(), false); }
int var::compare_ci(const var& other) const { return compare_vars(referenced(), other.referenced(), true); }
// The text becomes a var, so the number rules apply: a var "07" compares equal to "7".
int var::compare(const char* text) const { return compare(var(text)); }
int var::compare_ci(const char* text) const { return compare_ci(var(text)); }

// These operators compare characters and know no numbers: a var "07" is not equal to "7" here,
// although compare returns 0. A null text counts as empty.
bool var::operator==(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) == 0; }
bool var::operator<(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) < 0; }
bool var::operator<=(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) <= 0; }
bool var::operator>(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) > 0; }
bool var::operator>=(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) >= 0; }

bool var::operator==(const string& text) const {
  // Length and bytes are compared, so a zero byte inside the text does not end the comparison as
  // it does with strcmp.
  const string s = get_string();
  return s.get_length() == text.get_length() && std::memcmp(s.c_str(), text.c_str(), static_cast<std::size_t>(s.get_length())) == 0;
}

// The kinds must match before the values are looked at, so an int32 of 1 and a text "1" differ.
// Arrays of texts, ints or vars are not equal even to themselves, since compare gives -2 for them.
bool var::strict_equal(const var& other) const { return m_etype == other.m_etype && compare(other) == 0; }
// This and the overloads below look at the var's own kind, so a reference to an equal value is not
// strictly equal.
bool var::strict_equal(bool b) const { return m_etype == type_bool && value().b == b; }
bool var::strict_equal(int i) const { return m_etype == type_int32 && value().i32 == i; }
bool var::strict_equal(double d) const { return m_etype == type_double && value().d == d; }
bool var::strict_equal(const string& other) const {
  return m_etype == type_string && text().get_length() == other.get_length() &&
         std::memcmp(text().c_str(), other.c_str(), static_cast<std::size_t>(other.get_length())) == 0;
}
bool var::strict_equal(const char* t) const {
  return m_etype == type_string && std::strcmp(text(), t == nullptr ? "" : t) == 0;
}

namespace {

bool contains_text(const var& self, const char* text, int first, int last, bool ignore_case) {
  const var& v = self.referenced();
  const char* t = text == nullptr ? "" : text;
  switch (v.get_type()) {
    case var::type_bool:
      return false;
    case var::type_stra: {
      // The accessor is not const, but v already has the kind it asks for, so nothing is
      // converted; at most a var without an array is given an empty one. The other container cases
      // rely on the same.
      const string_array<>& a = const_cast<var&>(v).stra();
      return ignore_case ? a.contains_ci(t, first, last) : a.contains(t, first, last);
    }
    case var::type_inta: {
      const numeric_array<int>& a = const_cast<var&>(v).inta();
      // The text is read as a number once, so a text without digits looks for 0.
      const int value = msvc::atoi(t);
      const int n = a.get_size();
      // Negative positions count from the end: with five elements, first -2 becomes 3 and last -1
      // becomes 4. A first that is still negative starts at 0, and a last beyond the end is
      // stopped by the loop.
      if (first < 0) first += n;
      if (last < 0) last += n;
      if (first < 0) first = 0;
      for (int i = first; i <= last && i < n; ++i)
        if (a.get_data()[i] == value) return true;
      return false;
    }
    case var::type_vara: {
      const var_array& a = const_cast<var&>(v).vara();
      return ignore_case ? a.contains_ci(t, first, last) : a.contains(t, first, last);
    }
    case var::type_propset: {
      const property_set& set = const_cast<var&>(v).propset();
      return ignore_case ? set.contains_value_ci(t, first, last) : set.contains_value(t, first, last);
    }
    default: {
      const int top = v.get_count() - 1;
      // Here a negative last means the end, whatever its size. A single value has top 0 and is
      // compared as one text.
      if (last < 0 || last > top) last = top;
      for (int i = first < 0 ? 0 : first; i <= last; ++i) {
        const string s = v.at(i).get_string();
        if ((ignore_case ? msvc::stricmp(s, t) : std::strcmp(s, t)) == 0) return true;
      }
      return false;
    }
  }
}

}  // namespace

bool var::contains(const char* text, int first, int last) const { return contains_text(*this, text, first, last, false); }
bool var::contains_ci(const char* text, int first, int last) const { return contains_text(*this, text, first, last, true); }

var var::if_equal_ci(const char* text, const var& equal, const var& other) const {
  return compare_ci(text) == 0 ? equal : other;
}

// ---------------------------------------------------------------------------------------------
// texts

var var::explode(const char* separator, bool add_empty) const {
  // The pieces are collected in a local array, and the returned var gets its own copy of them. A
  // null separator is taken as an empty one.
  string_array<> pieces;
  pieces.add_tokens(get_string(), separator == nullptr ? "" : separator, add_empty);
  return var(pieces);
}

string var::implode(const char* glue) const {
  const var& v = referenced();
  const char* g = glue == nullptr ? "" : glue;
  switch (v.m_etype) {
    case type_stra: {
      string s;
      if (!v.owns()) return s;
      const string_array<>& a = *v.value().pstra;
      for (int i = 0; i < a.get_size(); ++i) {
        // The glue goes between elements only: "a" and "b" with "," give "a,b". Single values and
        // number arrays reach the default case and give an empty text.
        if (i > 0) s += g;
        s += a.get_data()[i];
      }
      return s;
    }
    case type_vara:
      return v.owns() ? v.value().pvara->implode(g) : string();
    case type_propset:
      return v.owns() ? v.value().ppropset->implode(g) : string();
    default:
      return string();
  }
}

// On a mismatch the result is a var of kind type_bool with false, which a caller can tell from an
// empty text left when the suffix was the whole text. "name.txt" without ".txt" gives "name"; a
// null suffix removes nothing.
var suffix_stripped(const char* text, const char* suffix) {
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  const std::size_t m = suffix == nullptr ? 0 : std::strlen(suffix);
  // The lengths are compared before the address is formed, so that text + n - m cannot lie before
  // the start of the text.
  if (text == nullptr || m > n || std::memcmp(text + n - m, suffix == nullptr ? "" : suffix, m) != 0) return var(false);
  return var(string(text, static_cast<strsize>(n - m)));
}

// ---------------------------------------------------------------------------------------------
// element access and dump

var var::at(int i) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_stra:
      if (!v.owns()) container_error::index_out_of_bounds(get_thread_app());
      return var(v.value().pstra->element_at(i));
    case type_inta:
      if (!v.owns()) container_error::index_out_of_bounds(get_thread_app());
      return var(v.value().pinta->element_at(i));
    case type_vara:
      if (!v.owns()) container_error::index_out_of_bounds(get_thread_app());
      return v.value().pvara->element_at(i);
    case type_propset: {
      // Position i of the set's iteration order.
      if (v.owns() && i >= 0) {
        // A set has no direct access by position, so the walk starts from the first element for
        // each call, and reading a whole set through at() takes time that grows with the square of
        // its size.
        int k = 0;
        for (const property* p : *v.value().ppropset)
          if (k++ == i) return p->m_element2;
      }
      container_error::index_out_of_bounds(get_thread_app());
    }
    default:
      // A single value is its own element 0. What is thrown is a character pointer, not an
      // exception object, so handlers must catch const char* to see it.
      if (i != 0) throw "index out of bounds";
      return v;
  }
}

var var::key_at(int i) const {
  // The key is the position itself, for a set as well, and is not checked against the count. As in
  // at(), a character pointer is thrown.
  if (!is_array()) throw "not supported";
  return var(i);
}

namespace {

// The set a var holds, or the set of the object it holds.
const property_set* set_of(const var& v) {
  switch (v.get_type()) {
    case var::type_propset:
      // An empty set gives null, so callers treat it like a var without properties. The pointer is
      // borrowed from the var or the object, and callers pass a var whose references are already
      // followed.
      return v.get_count() > 0 ? &const_cast<var&>(v).propset() : nullptr;
    case var::type_element:
      return v.get_object() != nullptr ? v.get_object()->get_property_set() : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

bool var::has_property(const char* name) const {
  const var& v = referenced();
  // An id var acts like a set with one member named by the id.
  if (v.m_etype == type_id) return name != nullptr && v.ident() == name;
  const property_set* set = set_of(v);
  return set != nullptr && name != nullptr && set->has(name);
}

bool var::is_property_true(const char* name) const {
  const var& v = referenced();
  const property_set* set = set_of(v);
  // Without a set, the answer can be true only for an id var that equals the name.
  if (set == nullptr || name == nullptr) return v.m_etype == type_id && has_property(name);
  const property* p = set->find(name);
  if (p == nullptr || p->m_element2.is_new()) return false;
  // A property that is present with an empty value counts as switched on. One with a value is
  // judged by get_bool, so "0" and "false" are off. An unset value was ruled out above.
  return p->m_element2.is_empty() || p->m_element2.get_bool();
}

// Writes nested arrays by recursion, with positions as keys: the texts "a" and "b" give "array (0
// => a; 1 => b;)". A single value is written as its plain text.
string var::dump() const {
  if (!is_array()) return get_string();
  string s("array (");
  const int n = get_count();
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    s += key_at(i).get_string();
    s += " => ";
    s += at(i).dump();
    s += ';';
  }
  s += ')';
  return s;
}


bool operator==(const type& t, const smart_pointer<object>& p) {
  if (!p) return false;
  const char* name = t.name();
  const object& target = *p.get();
  // typeid on a reference to a polymorphic object gives its actual class, not the declared one.
  // The names must match exactly, so an object of a derived class does not equal its base type,
  // and a null pointer equals no type.
  const char* held = readable_type_name(typeid(target));
  return name != nullptr && held != nullptr && std::strcmp(name, held) == 0;
}
