// The script interpreter: statements, expressions, calls and scopes.
#include "script/script_interpreter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>
#include <unordered_set>

#include "text/parse/msvc_runtime.h"

// A binding that sits in a variable is held together with a reference to that variable, its
// container, so the container is not released while an expression still works on the binding. A
// free binding, one whose owned flag is off, belongs to the holder, and reset() deletes it.
script_held::script_held(script_binding* binding, script_var* container) : m_binding(binding), m_container(container) {
  if (m_container != nullptr) m_container->add_ref();
}

// Both pointers change hands and the source is emptied. Otherwise a free binding would be deleted
// twice and the container's reference given back twice.
script_held::script_held(script_held&& other) noexcept : m_binding(other.m_binding), m_container(other.m_container) {
  other.m_binding = nullptr;
  other.m_container = nullptr;
}

script_held& script_held::operator=(script_held&& other) noexcept {
  // Without this test a self-assignment would reset the object first and then copy its own emptied
  // pointers.
  if (this != &other) {
    reset();
    m_binding = other.m_binding;
    m_container = other.m_container;
    other.m_binding = nullptr;
    other.m_container = nullptr;
  }
  return *this;
}

void script_held::reset(script_binding* binding, script_var* container) {
  // The new container is referenced before the old one is released. When both are the same
  // variable its count therefore cannot fall to zero in between. The members already show the new
  // state when the delete and release below run.
  if (container != nullptr) container->add_ref();
  script_binding* old_binding = m_binding;
  script_var* old_container = m_container;
  m_binding = binding;
  m_container = container;
  // An owned binding is left alone, since it belongs to the variable it sits in. The binding goes
  // before the container's release, which may end the container.
  if (old_binding != nullptr && !old_binding->owned) delete old_binding;
  if (old_container != nullptr) old_container->release();
}

struct script_interpreter::registry {
  script_var_registry values;
};

namespace {

// Makes the interpreter's registry current on this thread for one public operation.
class registry_scope {
 public:
  // The registry found here is remembered rather than assumed to be null, so work on one
  // interpreter started from within another's native function puts the outer registry back at its
  // end.
  explicit registry_scope(script_var_registry* registry) : m_saved(script_var_registry::current()) {
    script_var_registry::current() = registry;
  }
  ~registry_scope() { script_var_registry::current() = m_saved; }
  registry_scope(const registry_scope&) = delete;
  registry_scope& operator=(const registry_scope&) = delete;

 private:
  script_var_registry* m_saved;
};

// Puts back the scanner that was current when it was made.
class scanner_restore {
 public:
  // The pointer itself is taken by reference, so the destructor writes into the interpreter's own
  // field. The saved value can also be read earlier, as fail() does.
  explicit scanner_restore(script_scanner*& current) : m_current(current), m_saved(current) {}
  ~scanner_restore() { m_current = m_saved; }
  scanner_restore(const scanner_restore&) = delete;
  scanner_restore& operator=(const scanner_restore&) = delete;
  script_scanner* saved() const { return m_saved; }

 private:
  script_scanner*& m_current;
  script_scanner* m_saved;
};

string decimal(int64 value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a closing NUL, so 24
  // bytes suffice.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

}  // namespace

// Counts one level of statement or expression nesting for the length of a grammar routine.
class script_interpreter::nesting {
 public:
  // Grammar routines call each other to follow the text, so deeply nested text would use up the
  // native stack. The limit turns that into a script error. The peak is kept beside the present
  // depth because run_statement() measures how deep a statement went after it has been left.
  explicit nesting(script_interpreter& in) : m_in(in) {
    if (++m_in.m_nesting > max_nesting) {
      // A constructor that throws gets no destructor call, so the level is taken back by hand.
      --m_in.m_nesting;
      throw script_exception("Script nested too deeply");
    }
    if (m_in.m_nesting > m_in.m_peak_nesting) m_in.m_peak_nesting = m_in.m_nesting;
  }
  ~nesting() { --m_in.m_nesting; }
  nesting(const nesting&) = delete;
  nesting& operator=(const nesting&) = delete;

 private:
  script_interpreter& m_in;
};

// One execute or evaluate: its own scanner, the scope stack it replaces, and the error text it makes.
class script_interpreter::operation {
 public:
  // The state that a nested execute or evaluate would disturb is saved here: scanner, scopes,
  // nesting depth and jump state. The registry member comes before the saved state and is
  // destroyed after it, so the interpreter's values stay reachable through the current registry
  // during the clean-up.
  operation(script_interpreter& in, const string& text)
      : m_in(in), m_registry(&in.m_registry->values), m_restore(in.scanner), m_saved_scopes(in.scopes),
        m_orphans(in.m_orphans.size()), m_saved_nesting(in.m_nesting), m_saved_jumps(in.save_jumps()),
        m_own(std::make_unique<script_scanner>(in.source_of(text))) {
    // The outermost operation alone starts the budgets. A native function that calls execute or
    // evaluate again spends from the same steps, memory and time, so a script cannot renew its
    // limits by nesting.
    if (m_in.m_operations++ == 0) {
      m_in.m_steps = 0;
      m_in.m_charged = 0;
      m_in.m_clock_start = static_cast<int64>(std::clock());
    }
    m_in.scanner = m_own.get();
    m_in.call_stack.clear();
    // The text runs with the globals as its sole scope. Even when a native function starts it in
    // the middle of a call, it does not see that call's locals.
    m_in.scopes.clear();
    m_in.scopes.push_back(m_in.root);
  }
  ~operation() {
    --m_in.m_operations;
    m_in.m_nesting = m_saved_nesting;
    m_in.restore_jumps(m_saved_jumps);
  }
  operation(const operation&) = delete;
  operation& operator=(const operation&) = delete;

  // Put back on success, so that a call which is still running further out finds its own scope on
  // top again.
  void succeed() { m_in.scopes = m_saved_scopes; }

  [[noreturn]] void fail(const script_exception& e) {
    string message = "Error " + e.text;
    // The innermost call is listed first. With two calls open the lines begin with "1: " and then
    // "0: ". This works because call_function() leaves its entry on the stack when an error passes
    // through it.
    for (std::size_t i = m_in.call_stack.size(); i-- > 0;) {
      message += "\n" + decimal(static_cast<int64>(i)) + ": " + m_in.call_stack[i].text();
    }
    message += " at " + m_in.scanner->position_text();
    // The current scanner may be one of the orphans freed on the next line, so the position is
    // read first, then the pointer is moved back, and after that they are freed. Cutting the list
    // to its earlier size leaves the orphans of outer operations in place.
    m_in.scanner = m_restore.saved();
    m_in.m_orphans.resize(m_orphans);
    throw script_exception(message);
  }

 private:
  script_interpreter& m_in;
  registry_scope m_registry;
  scanner_restore m_restore;
  std::vector<script_var*> m_saved_scopes;
  std::size_t m_orphans;
  int32 m_saved_nesting;
  jump_state m_saved_jumps;
  std::unique_ptr<script_scanner> m_own;
};

namespace {

// The sub-scanners of one loop; when an error leaves the loop they are kept for the error's position.
class loop_scanners {
 public:
  explicit loop_scanners(std::vector<std::unique_ptr<script_scanner>>& orphans)
      : m_orphans(orphans), m_exceptions(std::uncaught_exceptions()) {}
  ~loop_scanners() {
    // A higher count than at construction means that an exception is leaving the loop. Comparing
    // counts, instead of asking whether any exception is active, also gives the right answer when
    // the loop itself runs while another exception is being handled by a destructor.
    if (std::uncaught_exceptions() == m_exceptions) return;
    for (auto& s : m_owned) {
      if (s) m_orphans.push_back(std::move(s));
    }
  }
  loop_scanners(const loop_scanners&) = delete;
  loop_scanners& operator=(const loop_scanners&) = delete;
  script_scanner* keep(std::unique_ptr<script_scanner> s) {
    m_owned.push_back(std::move(s));
    // The list may grow and move its pointers, but the scanners themselves stay where they are, so
    // the plain pointer returned remains good for the whole loop.
    return m_owned.back().get();
  }

 private:
  std::vector<std::unique_ptr<script_scanner>>& m_orphans;
  std::vector<std::unique_ptr<script_scanner>> m_owned;
  int m_exceptions;
};

}  // namespace

script_interpreter::script_interpreter(quelm::application* app) : object(app), m_registry(std::make_unique<registry>()) {
  // Values are made within a current registry, so this has to come before the first script_var.
  // Each of the four objects gets one reference for the interpreter's own field, which the
  // destructor gives back.
  registry_scope values(&m_registry->values);
  root = (new script_var(string(), script_var::KIND_OBJECT))->add_ref();
  string_prototype = (new script_var(string(), script_var::KIND_OBJECT))->add_ref();
  array_prototype = (new script_var(string(), script_var::KIND_OBJECT))->add_ref();
  object_prototype = (new script_var(string(), script_var::KIND_OBJECT))->add_ref();
  root->add_child("String", string_prototype);
  root->add_child("Array", array_prototype);
  root->add_child("Object", object_prototype);
}

script_interpreter::~script_interpreter() {
  // Scopes and leftover scanners are dropped first, then the interpreter's own references. What is
  // still alive after that, such as rings of functions and their scopes, is left to free_all(),
  // which therefore comes last.
  registry_scope values(&m_registry->values);
  scopes.clear();
  m_orphans.clear();
  string_prototype->release();
  array_prototype->release();
  object_prototype->release();
  root->release();
  m_registry->values.free_all();
}

// Saving and clearing are one step, since whoever enters a function body or a new text wants both.
// A body starts with no loop around it: a break inside a function is refused even when the
// function is written inside a while loop. Each call needs a matching restore_jumps(), also when
// an exception leaves.
script_interpreter::jump_state script_interpreter::save_jumps() {
  const jump_state saved{m_jump, m_breakable, m_loops, m_hoisting, m_locals, m_functions, m_body_start, m_functions_bound};
  m_jump = jump_none;
  m_breakable = 0;
  m_loops = 0;
  m_hoisting = false;
  m_locals = nullptr;
  m_functions = nullptr;
  m_body_start = 0;
  m_functions_bound = false;
  return saved;
}

void script_interpreter::restore_jumps(const jump_state& saved) {
  m_jump = saved.jump;
  m_breakable = saved.breakable;
  m_loops = saved.loops;
  m_hoisting = saved.hoisting;
  m_locals = saved.locals;
  m_functions = saved.functions;
  m_body_start = saved.body_start;
  m_functions_bound = saved.functions_bound;
}

std::shared_ptr<const script_source> script_interpreter::source_of(const string& text) {
  // Running the same text again reuses its source object, and with it what was noted there about
  // skipped statements and functions. Functions share ownership of the source they were read from,
  // so replacing it here does not take it from them.
  if (!m_last_source || !(m_last_source->text() == text)) m_last_source = std::make_shared<const script_source>(text);
  return m_last_source;
}

void script_interpreter::check_clock() {
  const int64 used = static_cast<int64>(std::clock()) - m_clock_start;
  // Both sides are multiplied out, which avoids the rounding of a division. With 1000 ticks a
  // second and a limit of 200 ms, 200 ticks give 200000 against 200000 and pass, while 201 ticks
  // throw.
  if (used * 1000 > static_cast<int64>(cpu_limit_ms) * CLOCKS_PER_SEC) throw script_exception("Script time limit reached");
}

void script_interpreter::charge(int64 bytes) {
  // This count is not a limit. run_statement() compares it before and after a reading to learn
  // whether the reading made anything.
  ++m_made;
  // The sum is of all that was charged, with nothing credited here when a value is freed, so it
  // bounds the total work of making values and not just the memory alive at one time.
  m_charged += bytes;
  if (m_charged > max_charge) throw script_exception("Script memory limit reached");
  // A large piece costs time without adding steps, so it looks at the clock itself instead of
  // waiting for count_step().
  if (bytes > 4096) check_clock();
}

void script_interpreter::charge_text(int64 length) {
  // Tested before the charge, so an overlong text is reported as such and not as a lack of memory.
  // The callers build the text first and pass its length, so this decides whether the result may
  // be kept.
  if (length > max_string_length) throw script_exception("String too long");
  charge(length);
}

void script_interpreter::count_step() {
  if (++m_steps > step_limit) throw script_exception("Script step limit reached");
  // Asking for the time at every step would be slow, so the clock is read at steps 64, 128, 192
  // and so on.
  if ((m_steps & 63) == 0) check_clock();
}

void script_interpreter::execute(const string& text) {
  operation op(*this, text);
  try {
    // The whole text is read once first, as the language does: a construct it does not have fails
    // before anything runs, and the functions it declares exist before the first statement.
    m_hoisting = true;
    // A flag of its own for each pass: the first stays false, so nothing runs. In the second, a
    // return at the top level turns its flag off and the rest of the text is then read without
    // effect.
    bool skipping = false;
    while (scanner->token != TK_EOF) run_statement(skipping);
    m_hoisting = false;
    // Both passes use one scanner. The second can pass over statements it does not run by what the
    // source noted, once they have been read outside the hoisting pass.
    scanner->rewind();
    bool executing = true;
    while (scanner->token != TK_EOF) run_statement(executing);
  } catch (const script_exception& e) {
    op.fail(e);
  }
  op.succeed();
}

// The text is a list of expressions separated by semicolons and the last one gives the result: "1;
// 2" yields 2, and so does "1; 2;". There is no separate first reading here as in execute(), so an
// error late in the text appears after the earlier expressions have run.
script_binding script_interpreter::evaluate_value(const string& text) {
  operation op(*this, text);
  // Declared after the operation, so it is released before the operation ends, while the
  // interpreter's registry is still current.
  script_held result;
  try {
    bool executing = true;
    do {
      result.reset();
      result = parse_assignment(executing);
      if (scanner->token != TK_EOF) scanner->expect(';');
    } while (scanner->token != TK_EOF);
  } catch (const script_exception& e) {
    result.reset();
    op.fail(e);
  }
  op.succeed();
  // An empty text reaches this: the primary accepts the end of the text and yields no binding, and
  // the answer is an undefined value.
  if (!result) return script_binding(new script_var());
  return script_binding(*result.get());
}

string script_interpreter::evaluate(const string& text) {
  script_binding result = evaluate_value(text);
  return result.value->as_text();
}

void script_interpreter::dump() { root->dump(string(), string()); }

std::size_t script_interpreter::value_count() const { return m_registry->values.count(); }

// Walks the path from the globals, one name for each part: "a.b" looks up "a", then "b" in what
// that found. Prototypes are not consulted and nothing is created, so a missing part gives null.
// The pointer returned carries no reference of its own.
script_var* script_interpreter::find_value_by_path(const string& path) const {
  script_var* at = root;
  strsize start = 0;
  for (;;) {
    const strsize dot = path.find('.', start);
    const string part = dot < 0 ? path.mid(start) : path.mid(start, dot - start);
    script_binding* child = at->find_child(part);
    if (child == nullptr) return nullptr;
    at = child->value;
    if (dot < 0) return at;
    start = dot + 1;
  }
}

std::optional<string> script_interpreter::get_value_text(const string& path) const {
  script_var* value = find_value_by_path(path);
  if (value == nullptr) return std::nullopt;
  return value->as_text();
}

// The variable keeps its kind: a text written to an integer or a double is read as a number first.
// Nothing is created for an unknown path, which is answered with false.
bool script_interpreter::set_value_text(const string& path, const string& text) {
  script_var* value = find_value_by_path(path);
  if (value == nullptr) return false;
  if (value->is_integer()) {
    value->set_int(script_text_to_int(text.c_str()));
  } else if (value->is_double()) {
    value->set_double(msvc::atof(text.c_str()));
  } else {
    value->set_text(text);
  }
  return true;
}

// The gate between reading and using a value. The text "1 +" shows why it is needed: the right
// operand meets the end of the text and comes back empty, and here that becomes an error instead
// of a null pointer. The pointer returned is borrowed from the binding.
script_var* script_interpreter::require(const script_held& binding) const {
  // The primary yields nothing only where the text has ended.
  if (!binding) throw script_exception("Got EOF expected a value at " + scanner->position_text(scanner->token_start));
  return binding->value;
}

void script_interpreter::make_result(script_held& binding, script_var* value) {
  if (value->is_string()) {
    try {
      charge_text(value->text.get_length());
    } catch (...) {
      // A value without references has no other holder yet, so it would be lost when the error
      // leaves. One that is referenced elsewhere must stay.
      if (value->ref_count() == 0) delete value;
      throw;
    }
  }
  // A binding owned by a variable must not be rebound here, or evaluating a + 1 would write the
  // sum into a. It is replaced by a new free one. A binding that is already free is a temporary
  // and is reused, which spares an allocation in long expressions.
  if (!binding || binding->owned) {
    binding.reset(new script_binding(value));
  } else {
    binding->rebind(value);
  }
}

void script_interpreter::loop_error() {
  // The whole tree of a hostile script could be huge; dump() writes a bounded number of lines.
  dump();
  throw script_exception("LOOP_ERROR");
}

namespace {

// Whether a text is the given word; the length decides most names at once, as every name read is
// held against the reserved words.
template <std::size_t N>
bool text_is(const string& text, const char (&word)[N]) {
  // The array size of a literal counts its closing NUL, so "this" comes in as N = 5 and is
  // compared over 4 characters.
  return text.get_length() == static_cast<strsize>(N - 1) && std::memcmp(text.c_str(), word, N - 1) == 0;
}

// Names the language reserves for constructs this interpreter does not have; by length, since
// every name read is held against them.
const char* unsupported_word(const string& word) {
  // The row number is the word's length, and unused places in a row are null, which ends the
  // search. A row holds four words, so a fifth of one length needs wider rows, and a word longer
  // than ten characters needs more rows and a higher limit in the length test below.
  static constexpr const char* by_length[11][4] = {
      {},
      {},
      {"in"},
      {"try"},
      {"with", "void", "enum"},
      {"catch", "throw", "class", "super"},
      {"import", "export", "delete"},
      {"finally", "extends"},
      {"debugger"},
      {},
      {"instanceof"},
  };
  const strsize length = word.get_length();
  if (length < 2 || length > 10) return nullptr;
  const char* const text = word.c_str();
  for (const char* w : by_length[length]) {
    if (w == nullptr) break;
    // The pointer returned is the table's own, so callers can use it in a message after the
    // scanner has moved on.
    if (w[0] == text[0] && std::memcmp(text, w, static_cast<std::size_t>(length)) == 0) return w;
  }
  return nullptr;
}

template <std::size_t N>
bool is_word(const script_scanner* s, const char (&word)[N]) {
  return s->token == TK_ID && text_is(s->text, word);
}

}  // namespace

void script_interpreter::unsupported(const string& what) const {
  // Ends in an exception in every case, which is why the switch cases that call it have neither
  // break nor return after them.
  throw script_exception(what + " is not supported, at " + scanner->position_text(scanner->token_start));
}

void script_interpreter::end_statement() {
  if (scanner->token == ';') {
    scanner->next_token();
    return;
  }
  // The language ends a statement without its semicolon before a '}', at the end or at a line end.
  if (scanner->token == '}' || scanner->token == TK_EOF || scanner->line_break_before_token()) return;
  // Reached when a complete expression is followed by a name on the same line. If that name is a
  // word the interpreter lacks, the error names it, which says more than a missing semicolon
  // would.
  if (scanner->token == TK_ID) {
    if (const char* word = unsupported_word(scanner->text)) unsupported(string("The operator '") + word + "'");
  }
  scanner->expect(';');
}

// Counts the loops and switches around a statement, so that break and continue can be checked.
class script_interpreter::jump_target {
 public:
  // Two counts are needed because break may leave a loop or a switch, while continue needs a loop:
  // inside a switch with no loop around it the first is 1 and the second 0, so continue is refused
  // there.
  jump_target(script_interpreter& in, bool loop) : m_in(in), m_loop(loop), m_before(in.m_jump != jump_none) {
    ++m_in.m_breakable;
    if (m_loop) ++m_in.m_loops;
  }
  ~jump_target() {
    --m_in.m_breakable;
    if (m_loop) --m_in.m_loops;
  }
  jump_target(const jump_target&) = delete;
  jump_target& operator=(const jump_target&) = delete;

  // After a statement of the body: a break or continue taken there ends here. Answers whether
  // the construct goes on (false after a break).
  bool take(bool& executing, bool continues) {
    // A jump taken before the construct began, which is only read then, is not its own.
    if (m_before || m_in.m_jump == jump_none || executing) return true;
    // A jump does not leave the body at once. It records itself and turns executing off, so the
    // rest of the body is read without effect until control arrives here. Then the record is
    // cleared and running resumes: a continue answers true and the loop goes on, a break answers
    // false.
    const bool was_break = m_in.m_jump == jump_break;
    if (!was_break && !continues) return true;  // a continue belongs to an enclosing loop
    m_in.m_jump = jump_none;
    executing = true;
    return !was_break;
  }

 private:
  script_interpreter& m_in;
  bool m_loop;
  bool m_before;
};

// A statement only read, not run, reads the same way wherever it is met: the tokens are the same,
// and what reading it may do (a construct it lacks, a jump outside a loop) depends on the text
// around it, which is the same too. So where it ends is kept with the text, and the next time it
// is passed over in one step. Not while the first reading binds functions or gathers var names,
// which reading does for the statements it passes, nor where reading made something (a function)
// or the nesting it took would now be too deep.
void script_interpreter::run_statement(bool& executing) {
  // A null text means that the notes may not be used for this statement, and the next test then
  // sends it to the ordinary reading.
  const script_source* text = executing || m_hoisting || m_locals != nullptr ? nullptr : scanner->shared_text();
  const int32 first = text != nullptr ? scanner->token_index() : -1;
  if (first < 0) return read_statement(executing);
  int32 end = 0;
  int32 depth = 0;
  // A noted end is used if it lies inside the range of the present scanner, since a sub-scanner
  // may cover less of the same text. The depth is tested against the present nesting, so text that
  // is too deep here is read in the ordinary way and fails as usual.
  if (text->skipped_statement(first, end, depth) && end < scanner->end_token_index() && m_nesting + depth <= max_nesting) {
    scanner->skip_to_token(end);
    // The depth is entered as if the statement had been read. Otherwise an outer statement being
    // measured at this moment would be noted as shallower than it is.
    if (m_nesting + depth > m_peak_nesting) m_peak_nesting = m_nesting + depth;
    return;
  }
  script_scanner* const reader = scanner;
  const int32 outer_peak = m_peak_nesting;
  const int32 before = m_nesting;
  const int64 made = m_made;
  // The peak is lowered to the present level so that it measures this statement alone. Starting at
  // level 3 and reaching 5 notes a depth of 2. The greater of the old and new peaks is put back at
  // the end for the enclosing measurement.
  m_peak_nesting = m_nesting;
  read_statement(executing);
  // Only where the statement ends before the range does: the token after it was read too.
  end = scanner->token_index();
  // A reading that made a value must be repeated each time, because passing over it would leave
  // that value out.
  if (scanner == reader && m_made == made && end > first && end < scanner->end_token_index()) {
    text->note_skipped_statement(first, end, m_peak_nesting - before);
  }
  if (outer_peak > m_peak_nesting) m_peak_nesting = outer_peak;
}

void script_interpreter::read_statement(bool& executing) {
  nesting level(*this);
  // Statements that are merely read cost no step, but they do count as nesting, since reading them
  // uses the stack just the same.
  if (executing) count_step();
  switch (scanner->token) {
    case TK_ID:
      if (text_is(scanner->text, "switch")) return run_switch(executing);
      // Both words are handled as var: the name lives in the scope of the call or in the globals,
      // not in the block around it.
      if (text_is(scanner->text, "let") || text_is(scanner->text, "const")) return run_var(executing);
      // Inside a switch, run_switch() takes the labels itself before it hands on a statement, so a
      // label that arrives here is not directly in a switch body.
      if (text_is(scanner->text, "case") || text_is(scanner->text, "default")) unsupported("'" + scanner->text + "' outside a switch");
      if (const char* word = unsupported_word(scanner->text)) unsupported(string("The statement '") + word + "'");
      [[fallthrough]];
    case TK_INT:
    case TK_FLOAT:
    case TK_STR:
    case TK_KW_TRUE:
    case TK_KW_FALSE:
    case TK_KW_NULL:
    case TK_KW_UNDEFINED:
    case TK_KW_NEW:
    case TK_INCREMENT:
    case TK_DECREMENT:
    case '-':
    case '+':
    case '!':
    case '~':
    case '(':
    case '[': {
      script_held result = parse_assignment(executing);
      result.reset();
      end_statement();
      return;
    }
    case '{': run_block(executing); return;
    case ';': scanner->expect(';'); return;
    case TK_KW_VAR: run_var(executing); return;
    case TK_KW_IF: {
      scanner->expect(TK_KW_IF);
      scanner->expect('(');
      script_held condition = parse_assignment(executing);
      scanner->expect(')');
      const bool taken = executing && require(condition)->as_bool();
      condition.reset();
      bool skipping = false;
      // Both branches are read, because the scanner has to get past them, and at most one receives
      // the real flag. The other gets a flag of its own that is false, so a jump in the branch
      // that ran cannot influence the one that did not.
      run_statement(taken ? executing : skipping);
      if (scanner->token == TK_KW_ELSE) {
        scanner->expect(TK_KW_ELSE);
        bool skipping_else = false;
        run_statement(taken ? skipping_else : executing);
      }
      return;
    }
    case TK_KW_WHILE: run_loop_while(executing); return;
    case TK_KW_FOR: run_loop_for(executing); return;
    case TK_KW_BREAK:
    case TK_KW_CONTINUE: {
      const bool is_break = scanner->token == TK_KW_BREAK;
      // Tested even when the statement is merely read, so execute() reports a misplaced jump in
      // its first pass, before anything has run.
      if (is_break ? m_breakable == 0 : m_loops == 0) unsupported(is_break ? "'break' outside a loop or switch" : "'continue' outside a loop");
      scanner->next_token();
      if (scanner->token == TK_ID && !scanner->line_break_before_token()) unsupported("A labelled jump");
      if (executing) {
        m_jump = is_break ? jump_break : jump_continue;
        executing = false;
      }
      end_statement();
      return;
    }
    case TK_KW_RETURN: {
      scanner->expect(TK_KW_RETURN);
      script_held result;
      // A line end right after return ends the statement, as the language reads it.
      if (scanner->token != ';' && scanner->token != '}' && scanner->token != TK_EOF && !scanner->line_break_before_token()) {
        result = parse_assignment(executing);
      }
      if (executing) {
        // call_function() adds the slot to the scope of each call, and the value waits there until
        // the call ends. A scope without a slot lets the value go.
        if (script_binding* slot = scopes.back()->find_child(script_return_name())) slot->rebind(result.get());
        // There is no unwinding: with the flag off, the rest of the body is read without effect,
        // and call_function() turns the flag on again for the caller.
        executing = false;
      }
      result.reset();
      end_statement();
      return;
    }
    case TK_KW_FUNCTION: {
      // The first reading of a function's body notes its function statements, which its calls
      // bind before the body runs: they are there from the start, as the language has them.
      if (m_functions != nullptr) m_functions->push_back(scanner->token_start - m_body_start);
      // The function already exists because bind_functions() made it before the body began. Making
      // it again here would overwrite whatever the body may since have assigned to that name, so
      // the text is just passed.
      if (executing && m_functions_bound) {
        bool skipping = false;
        script_held bound = parse_function(skipping);
        return;
      }
      script_held function = parse_function(executing);
      // In the hoisting pass the function is bound although nothing runs. Functions inside other
      // functions are not bound to the globals by this, since save_jumps() turns hoisting off
      // while a body is read.
      if ((executing || m_hoisting) && function->name.has_char()) scopes.back()->set_child(function->name, function->value);
      return;
    }
    case TK_KW_DO: unsupported("The 'do' loop");
    case '/': unsupported("A regular expression");
    case '`': unsupported("A template string");
    default: scanner->expect(TK_EOF); return;
  }
}

void script_interpreter::run_var(bool& executing) {
  scanner->next_token();  // var, let or const
  for (;;) {
    script_held binding;
    // A copy, because the scanner's text changes with the next token.
    const string name = scanner->text;
    if (executing) {
      script_var* scope = scopes.back();
      // Charged for a new name only, so a declaration inside a loop costs nothing more once the
      // variable exists.
      if (scope->find_child(name) == nullptr) charge(128);
      binding.reset(scope->find_or_add_child(name), scope);
    } else if (m_locals != nullptr && scanner->token == TK_ID) {
      // Set while the body of a function is being read. The names gathered become the locals that
      // each call creates before its body runs.
      m_locals->push_back(name);
    }
    scanner->expect(TK_ID);
    // A declaration may name a path: var a.b = 1 finds or adds a, then b inside it, and assigns to
    // b.
    while (scanner->token == '.') {
      scanner->expect('.');
      if (executing) {
        script_var* holder = binding->value;
        charge(128);
        binding.reset(holder->find_or_add_child(scanner->text), holder);
      }
      scanner->expect(TK_ID);
    }
    if (is_word(scanner, "in") || is_word(scanner, "of")) unsupported("The loop 'for (... " + scanner->text + " ...)'");
    // Without an initialiser nothing is assigned, so a second "var x;" leaves the value that x
    // already has.
    if (scanner->token == '=') {
      scanner->expect('=');
      script_held value = parse_assignment(executing);
      if (executing) binding->rebind(value.get());
    }
    if (scanner->token != ',') break;
    scanner->next_token();
  }
  end_statement();
}

void script_interpreter::run_block(bool& executing) {
  scanner->expect('{');
  // Skipped blocks are read statement by statement too, so that every construct of the text is
  // checked when it is first read.
  while (scanner->token != '}' && scanner->token != TK_EOF) run_statement(executing);
  scanner->expect('}');
}

void script_interpreter::run_switch(bool& executing) {
  loop_scanners owned(m_orphans);
  scanner->next_token();
  scanner->expect('(');
  // The clauses are gone through once in order, and statements run from the first matching label
  // on. When no label matches, a second scanner goes over the text from default to the end.
  script_held subject = parse_assignment(executing);
  scanner->expect(')');
  scanner->expect('{');
  jump_target target(*this, false);
  bool matched = false;
  bool finished = false;  // a break ended the switch
  int32 default_start = -1;
  // One clause label: case with its value, or default.
  const auto label = [this](bool& testing, bool* is_default) -> script_held {
    if (is_word(scanner, "default")) {
      scanner->next_token();
      scanner->expect(':');
      if (is_default != nullptr) *is_default = true;
      return script_held();
    }
    scanner->next_token();
    script_held value = parse_assignment(testing);
    scanner->expect(':');
    return value;
  };
  while (scanner->token != '}' && scanner->token != TK_EOF) {
    if (is_word(scanner, "case") || is_word(scanner, "default")) {
      bool skipping = false;
      // Once a case has matched or a break has ended the switch, later labels are read but not
      // evaluated, so their expressions have no side effects.
      const bool testing = executing && !matched && !finished;
      bool is_default = false;
      script_held value = label(testing ? executing : skipping, &is_default);
      if (is_default) {
        if (default_start >= 0) unsupported("A second 'default' in one switch");
        default_start = scanner->token_start;
      } else if (testing) {
        // Comparison is strict, so the text '1' does not match the number 1.
        script_binding same(require(value)->apply_operator(require(subject), TK_STRICT_EQ));
        matched = same.value->as_bool();
      }
      continue;
    }
    bool skipping = false;
    // The match is not cleared at the next label, which gives the fall-through from one clause
    // into the following one.
    run_statement(matched && !finished ? executing : skipping);
    // A switch does not accept a continue. The jump stays recorded and executing stays off until
    // the loop around the switch takes it.
    if (!target.take(executing, false)) finished = true;
  }
  // No case matched: the clauses run from default on.
  if (executing && !matched && default_start >= 0 && default_start < scanner->token_start) {
    // Example: switch (3) { case 1: a(); default: b(); case 2: c(); } finds no match in the first
    // pass. The second starts at b(), reads the label of case 2 without testing it, and runs c()
    // as well.
    script_scanner* clauses = owned.keep(scanner->sub_scanner(default_start));
    script_scanner* const before = scanner;
    scanner = clauses;
    while (scanner->token != TK_EOF) {
      if (is_word(scanner, "case") || is_word(scanner, "default")) {
        bool skipping = false;
        label(skipping, nullptr);
        continue;
      }
      run_statement(executing);
      if (!target.take(executing, false)) break;
    }
    // Put back on the normal way out alone. When an error leaves the loop, the scanner goes on
    // pointing to the clause, so that the message can give its position, and the holder above
    // keeps that scanner alive.
    scanner = before;
  }
  scanner->expect('}');
}

void script_interpreter::run_loop_while(bool& executing) {
  loop_scanners owned(m_orphans);
  jump_target target(*this, true);
  scanner->expect(TK_KW_WHILE);
  scanner->expect('(');
  // The first round goes through the main scanner, which learns where condition and body end. Each
  // part then gets a scanner limited to its own text, and further rounds rewind and replay those
  // two.
  const int32 condition_start = scanner->token_start;
  script_held condition = parse_assignment(executing);
  bool loop = executing && require(condition)->as_bool();
  condition.reset();
  script_scanner* condition_scanner = owned.keep(scanner->sub_scanner(condition_start));
  scanner->expect(')');
  const int32 body_start = scanner->token_start;
  bool skipping = false;
  // The body is read even when the condition is false from the start, because the main scanner
  // must get past it.
  run_statement(loop ? executing : skipping);
  // After a return this still answers true. The next condition is then read without effect, and
  // since executing is off the loop ends there.
  if (loop) loop = target.take(executing, true);
  script_scanner* body_scanner = owned.keep(scanner->sub_scanner(body_start));
  script_scanner* const before = scanner;
  int32 counter = loop_limit;
  while (loop) {
    if (counter-- <= 0) break;
    condition_scanner->rewind();
    scanner = condition_scanner;
    condition = parse_assignment(executing);
    loop = executing && require(condition)->as_bool();
    condition.reset();
    if (loop) {
      body_scanner->rewind();
      scanner = body_scanner;
      run_statement(executing);
      loop = target.take(executing, true);
    }
  }
  // The main scanner already stands behind the loop, so putting it back is all that is needed to
  // continue after the last round.
  scanner = before;
  if (counter <= 0) loop_error();
}

void script_interpreter::run_loop_for(bool& executing) {
  loop_scanners owned(m_orphans);
  jump_target target(*this, true);
  scanner->expect(TK_KW_FOR);
  scanner->expect('(');
  // The first part is read as a whole statement, which also consumes its semicolon. An empty first
  // part is simply the statement ';'.
  run_statement(executing);
  const int32 condition_start = scanner->token_start;
  // An empty condition is always true.
  const bool has_condition = scanner->token != ';';
  bool loop = executing;
  if (has_condition) {
    script_held condition = parse_assignment(executing);
    loop = executing && require(condition)->as_bool();
  }
  script_scanner* condition_scanner = owned.keep(scanner->sub_scanner(condition_start));
  scanner->expect(';');
  const int32 iteration_start = scanner->token_start;
  const bool has_iteration = scanner->token != ')';
  if (has_iteration) {
    bool skipping = false;
    // The step is written before the body but runs after it, so at this point it is read only to
    // find its end.
    script_held iteration = parse_assignment(skipping);
  }
  script_scanner* iteration_scanner = owned.keep(scanner->sub_scanner(iteration_start));
  scanner->expect(')');
  const int32 body_start = scanner->token_start;
  bool skipping = false;
  run_statement(loop ? executing : skipping);
  if (loop) loop = target.take(executing, true);
  script_scanner* body_scanner = owned.keep(scanner->sub_scanner(body_start));
  script_scanner* const before = scanner;
  // The step of the first round runs here because the loop below begins with the condition. For i
  // = 0; i < 2; i++ the body has run with 0 and i becomes 1 here. The loop tests 1, runs the body,
  // steps to 2, and the test fails.
  if (loop && executing && has_iteration) {
    iteration_scanner->rewind();
    scanner = iteration_scanner;
    script_held iteration = parse_assignment(executing);
  }
  int32 counter = loop_limit;
  while (executing && loop) {
    if (counter-- <= 0) break;
    if (has_condition) {
      condition_scanner->rewind();
      scanner = condition_scanner;
      script_held condition = parse_assignment(executing);
      loop = require(condition)->as_bool();
    }
    if (executing && loop) {
      body_scanner->rewind();
      scanner = body_scanner;
      run_statement(executing);
      loop = target.take(executing, true);
    }
    // A continue has turned executing on again by now, so the step still runs after it. After a
    // break or a return it does not.
    if (executing && loop && has_iteration) {
      iteration_scanner->rewind();
      scanner = iteration_scanner;
      script_held iteration = parse_assignment(executing);
    }
  }
  scanner = before;
  if (counter <= 0) loop_error();
}

namespace {

bool assignment_operator(int32 op) {
  return op == '=' || op == TK_ADD_ASSIGN || op == TK_SUB_ASSIGN || op == TK_AND_ASSIGN || op == TK_OR_ASSIGN ||
         op == TK_XOR_ASSIGN || op == TK_SHL_ASSIGN || op == TK_SHR_ASSIGN;
}

int32 shifted(int32 op, int32 value, int32 count) {
  // Shifting by 32 or more is undefined in C++, so the count is taken modulo 32: 1 << 33 gives 2.
  // The left shift goes through the unsigned type because the sign bit may be reached, as in 1 <<
  // 31, which gives -2147483648.
  count &= 31;
  if (op == TK_SHL) return static_cast<int32>(static_cast<uint32>(value) << count);
  if (op == TK_SHR) return value >> count;
  return static_cast<int32>(static_cast<uint32>(value) >> count);
}

}  // namespace

// A value past the 32-bit range (or an unsigned shift's result) stays exact as a double.
script_var* script_interpreter::shift_value(int32 op, script_var* left, script_var* right) {
  const int32 count = right->as_int32();
  // The unsigned result may not fit a signed integer: -1 >>> 0 is 4294967295, which a double holds
  // exactly.
  if (op == TK_USHR) return new script_var(static_cast<double>(static_cast<uint32>(left->as_int32()) >> (count & 31)));
  return new script_var(shifted(op, left->as_int32(), count));
}

script_held script_interpreter::parse_assignment(bool& executing) {
  nesting level(*this);
  script_held left = parse_conditional(executing);
  const int32 op = scanner->token;
  if (!assignment_operator(op)) return left;
  // A free binding with a name is how parse_primary() reports a name it did not find. Assigning to
  // it makes a global, even inside a function, and this happens before the right side is
  // evaluated.
  if (executing && left && !left->owned && left->name.has_char()) {
    charge(128);
    left.reset(root->set_child(left->name, left->value), root);
  }
  scanner->next_token();
  // The recursion groups assignments from the right: in a = b = 3 the inner one assigns b first
  // and hands its binding back as the value for a.
  script_held right = parse_assignment(executing);
  if (executing && left) {
    if (op == '=') {
      left->rebind(right.get());
    } else {
      script_var* result = nullptr;
      switch (op) {
        case TK_ADD_ASSIGN: result = left->value->apply_operator(require(right), '+'); break;
        case TK_SUB_ASSIGN: result = left->value->apply_operator(require(right), '-'); break;
        case TK_AND_ASSIGN: result = left->value->apply_operator(require(right), '&'); break;
        case TK_OR_ASSIGN: result = left->value->apply_operator(require(right), '|'); break;
        case TK_XOR_ASSIGN: result = left->value->apply_operator(require(right), '^'); break;
        // Of the operators that assignment_operator() accepts, just the two shifts are left for
        // this branch. A new compound operator needs a case of its own above it.
        default: result = shift_value(op == TK_SHL_ASSIGN ? TK_SHL : TK_SHR, left->value, require(right)); break;
      }
      if (result->is_string()) {
        try {
          charge_text(result->text.get_length());
        } catch (...) {
          delete result;
          throw;
        }
      }
      left->rebind(result);
    }
  }
  return left;
}

script_held script_interpreter::parse_conditional(bool& executing) {
  script_held condition = parse_logic(executing);
  if (scanner->token != '?') return condition;
  scanner->next_token();
  bool skipping = false;
  // When nothing runs, both branches are read and the condition's binding goes back as a
  // placeholder, which the callers do not look at.
  if (!executing) {
    script_held first = parse_assignment(skipping);
    scanner->expect(':');
    script_held second = parse_assignment(skipping);
    return condition;
  }
  const bool truth = require(condition)->as_bool();
  condition.reset();
  if (truth) {
    script_held result = parse_assignment(executing);
    scanner->expect(':');
    // The branch not chosen is read with a flag that is false, so its calls and assignments do not
    // happen.
    script_held other = parse_assignment(skipping);
    return result;
  }
  script_held other = parse_assignment(skipping);
  scanner->expect(':');
  return parse_assignment(executing);
}

namespace {

// How tightly each binary operator binds, as the language has it; 0 for no binary operator.
int32 binding_power(int32 op) {
  switch (op) {
    case TK_OR_OR: return 1;
    case TK_AND_AND: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case TK_EQ: case TK_NE: case TK_STRICT_EQ: case TK_STRICT_NE: return 6;
    case '<': case '>': case TK_LE: case TK_GE: return 7;
    case TK_SHL: case TK_SHR: case TK_USHR: return 8;
    case '+': case '-': return 9;
    case '*': case '/': case '%': return 10;
    default: return 0;
  }
}

// These entry levels repeat numbers from binding_power() and have to be changed together with it.
constexpr int32 logic_power = 1;
constexpr int32 comparison_power = 6;
constexpr int32 shift_power = 8;
constexpr int32 additive_power = 9;
constexpr int32 multiplicative_power = 10;

}  // namespace

script_held script_interpreter::parse_logic(bool& executing) { return parse_binary(executing, logic_power); }
script_held script_interpreter::parse_comparison(bool& executing) { return parse_binary(executing, comparison_power); }
script_held script_interpreter::parse_shift(bool& executing) { return parse_binary(executing, shift_power); }
script_held script_interpreter::parse_additive(bool& executing) { return parse_binary(executing, additive_power); }
script_held script_interpreter::parse_multiplicative(bool& executing) {
  return parse_binary(executing, multiplicative_power);
}

// The binary operators from the given binding power up, left to right within each power: one
// routine for all of them keeps the stack shallow for deeply nested expressions.
script_held script_interpreter::parse_binary(bool& executing, int32 lowest) {
  // In 2 + 3 * 4 - 1 the '+' has power 9, so its right side is read from 10 up: it takes 3 * 4 and
  // stops at '-'. The loop then makes 14 and goes on to 13. Asking for power + 1 on the right is
  // what groups from the left: 10 - 4 - 3 is 3, not 9.
  script_held left = parse_unary(executing);
  for (;;) {
    const int32 op = scanner->token;
    const int32 power = binding_power(op);
    if (power < lowest || power == 0) {
      if (is_word(scanner, "in") || is_word(scanner, "instanceof")) unsupported("The operator '" + scanner->text + "'");
      return left;
    }
    scanner->next_token();
    if (op == TK_AND_AND || op == TK_OR_OR) {
      // The result is the operand that decided, as the language has it.
      const bool left_true = executing && require(left)->as_bool();
      const bool decided = executing && (op == TK_AND_AND ? !left_true : left_true);
      bool skipping = false;
      // If the left side has decided, the right side is read with a false flag, so in a && f() the
      // call does not happen when a is false.
      script_held right = parse_binary(decided ? skipping : executing, power + 1);
      if (executing && !decided) left = std::move(right);
      continue;
    }
    script_held right = parse_binary(executing, power + 1);
    if (!executing) continue;
    if (op == TK_SHL || op == TK_SHR || op == TK_USHR) {
      make_result(left, shift_value(op, require(left), require(right)));
    } else {
      make_result(left, require(left)->apply_operator(require(right), op));
    }
  }
}

namespace {

const char* type_name(const script_var* v) {
  // The order of the tests matters, since one value can carry several kinds: an object made
  // callable by register_native() is also a function and must answer "function".
  if (v->is_function()) return "function";
  if (v->is_boolean()) return "boolean";
  if (v->is_null() || v->is_object() || v->is_array()) return "object";
  if (v->is_string()) return "string";
  if (v->is_integer() || v->is_double()) return "number";
  return "undefined";
}

}  // namespace

// A variable's new value: an undeclared name becomes a global, as assignment makes it.
void script_interpreter::store(script_held& target, script_var* value) {
  // A temporary without a name has nowhere to be stored, so its binding alone takes the new value.
  if (!target->owned && target->name.has_char()) {
    charge(128);
    target.reset(root->set_child(target->name, target->value), root);
  }
  target->rebind(value);
}

script_held script_interpreter::parse_unary(bool& executing) {
  const int32 op = scanner->token;
  const bool type_of = is_word(scanner, "typeof");
  // Most operands have no prefix, so they go on without taking a nesting level. Prefixes are read
  // by recursion, which makes !-x apply the minus first.
  if (!type_of && op != '!' && op != '-' && op != '+' && op != '~' && op != TK_INCREMENT && op != TK_DECREMENT) {
    return parse_postfix(executing);
  }
  nesting level(*this);
  scanner->next_token();
  script_held operand = parse_unary(executing);
  if (!executing) return operand;
  script_var* value = require(operand);
  if (type_of) {
    make_result(operand, new script_var(string(type_name(value))));
  } else if (op == '!') {
    make_result(operand, script_var::boolean(!value->as_bool()));
  } else if (op == '~') {
    make_result(operand, new script_var(~value->as_int32()));
  } else if (op == '-' || op == '+') {
    // The signs are worked out as 0 - x and 0 + x. For plus, the operand is turned into a number
    // first, since '+' with a text operand would join instead of add: +"3" has to give 3.
    script_binding zero(new script_var(0));
    if (op == '-') {
      make_result(operand, zero.value->apply_operator(value, '-'));
    } else {
      script_binding number(new script_var(value->as_number()));
      make_result(operand, zero.value->apply_operator(number.value, '+'));
    }
  } else {
    script_binding one(new script_var(1));
    // The conversion makes ++x count even when x holds a text: "5" becomes 6.
    script_binding number(new script_var(value->as_number()));
    script_binding changed(number.value->apply_operator(one.value, op == TK_INCREMENT ? '+' : '-'));
    store(operand, changed.value);
    // The result is a separate binding, so later work on the value of ++x cannot write into x.
    operand.reset(new script_binding(changed.value));
  }
  return operand;
}

script_held script_interpreter::parse_postfix(bool& executing) {
  script_held operand = parse_primary(executing);
  const int32 op = scanner->token;
  // An operator on the next line belongs to what follows: x, a line end and ++y are two
  // statements, not x++ and y.
  if ((op != TK_INCREMENT && op != TK_DECREMENT) || scanner->line_break_before_token()) return operand;
  scanner->next_token();
  if (!executing) return operand;
  // x++ yields the old value as a number and leaves the new one in x.
  script_binding one(new script_var(1));
  script_binding old_value(new script_var(require(operand)->as_number()));
  script_binding changed(old_value.value->apply_operator(one.value, op == TK_INCREMENT ? '+' : '-'));
  store(operand, changed.value);
  script_held result(new script_binding(old_value.value));
  return result;
}

// Serves both [1, 2] and new Array(1, 2), which differ in their brackets. Elements become children
// named "0", "1" and so on. A comma before the closing bracket adds nothing, so [1, 2,] has two
// elements. By the same path new Array(5) holds the one element 5.
void script_interpreter::parse_elements(script_var* array, int32 open, int32 close, bool& executing) {
  scanner->expect(open);
  for (int32 index = 0; scanner->token != close; ++index) {
    script_held value = parse_assignment(executing);
    if (executing) {
      charge(128);
      array->add_child(decimal(index), require(value));
    }
    value.reset();
    if (scanner->token != close) scanner->expect(',');
  }
  scanner->expect(close);
}

script_var* script_interpreter::number_literal(const string& token_text, bool is_float) {
  if (is_float) return new script_var(msvc::atof(token_text.c_str()));
  const char* text = token_text.c_str();
  double value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = script_text_to_number(token_text);
    // Digits that do not make a number give 0.
    if (std::isnan(value)) value = 0;
  } else {
    // A leading 0 makes an octal literal only when every digit is octal.
    bool octal = text[0] == '0';
    for (const char* p = text; *p != 0 && octal; ++p) octal = *p >= '0' && *p <= '7';
    // Worked out in a double, so a long literal does not overflow. 017 goes 0, 1, 15 in base 8,
    // while 018 has a digit that is not octal and is read as decimal 18.
    for (const char* p = text; *p != 0; ++p) value = value * (octal ? 8 : 10) + (*p - '0');
  }
  // Larger values stay doubles: 2147483648 would not fit a signed 32-bit integer. No sign is
  // expected in the token, as a minus is read by parse_unary().
  if (value <= 2147483647.0) return new script_var(static_cast<int32>(value));
  return new script_var(value);
}

script_held script_interpreter::parse_primary(bool& executing) {
  const auto fresh = [](script_var* value) { return script_held(new script_binding(value)); };
  script_held binding;
  switch (scanner->token) {
    case '(': {
      scanner->next_token();
      // The binding itself is passed on, so (a) can still be assigned to.
      binding = parse_assignment(executing);
      scanner->expect(')');
      break;
    }
    case TK_KW_TRUE: scanner->next_token(); binding = fresh(script_var::boolean(true)); break;
    case TK_KW_FALSE: scanner->next_token(); binding = fresh(script_var::boolean(false)); break;
    case TK_KW_NULL: scanner->next_token(); binding = fresh(new script_var(string(), script_var::KIND_NULL)); break;
    case TK_KW_UNDEFINED: scanner->next_token(); binding = fresh(new script_var()); break;
    case TK_INT:
    case TK_FLOAT:
      binding = fresh(number_literal(scanner->text, scanner->token == TK_FLOAT));
      scanner->next_token();
      break;
    case TK_STR:
      binding = fresh(new script_var(scanner->text, script_var::KIND_STRING));
      scanner->next_token();
      break;
    case '{': {
      binding = fresh(new script_var(string(), script_var::KIND_OBJECT));
      scanner->expect('{');
      while (scanner->token != '}') {
        const string key = scanner->text;
        // Names, texts, numbers and reserved words are all keys.
        if (scanner->token == TK_STR || scanner->token == TK_INT || scanner->token == TK_FLOAT ||
            (scanner->token >= TK_KW_IF && scanner->token <= TK_KW_NEW)) {
          scanner->next_token();
        } else {
          scanner->expect(TK_ID);
        }
        scanner->expect(':');
        script_held value = parse_assignment(executing);
        if (executing) {
          charge(128);
          binding->value->add_child(key, require(value));
        }
        value.reset();
        if (scanner->token != '}') scanner->expect(',');
      }
      scanner->expect('}');
      break;
    }
    case '[': {
      script_var* array = new script_var();
      array->make_array();
      binding = fresh(array);
      parse_elements(array, '[', ']', executing);
      break;
    }
    case TK_KW_FUNCTION: binding = parse_function(executing); break;
    case TK_KW_NEW: binding = parse_new(executing); break;
    case TK_ID:
      if (const char* word = unsupported_word(scanner->text)) unsupported(string("The operator '") + word + "'");
      if (executing) {
        binding = lookup_name(scanner->text);
        // Reading an unknown name gives undefined and is no error. The name travels with the free
        // binding, so an assignment can make the global and a failed call can say what was called.
        if (!binding) binding.reset(new script_binding(new script_var(), scanner->text));
      } else {
        // A name that is merely read is not looked up. The placeholder keeps the callers from
        // having to tell a skipped operand from a missing one.
        binding.reset(new script_binding(new script_var()));
      }
      scanner->expect(TK_ID);
      break;
    case '/': unsupported("A regular expression");
    case '`': unsupported("A template string");
    default: scanner->expect(TK_EOF); return script_held();
  }
  // Calls and member accesses follow any primary, so the loop there handles chains such as new
  // A().b[0](1).
  return parse_suffixes(executing, std::move(binding));
}

script_held script_interpreter::parse_suffixes(bool& executing, script_held binding) {
  // The receiver of a method call, held while the call runs; none until a member is read.
  struct receiver {
    script_var* value = nullptr;
    receiver() = default;
    receiver(const receiver&) = delete;
    receiver& operator=(const receiver&) = delete;
    ~receiver() {
      if (value != nullptr) value->release();
    }
    void rebind(script_var* held) {
      // The new value is referenced first, so rebinding to the value already held does not free
      // it.
      held->add_ref();
      if (value != nullptr) value->release();
      value = held;
    }
  } object;
  bool has_object = false;
  for (;;) {
    const int32 token = scanner->token;
    if (token == '(') {
      binding = call_function(executing, std::move(binding), has_object ? object.value : nullptr);
      // The object counts as the receiver for one call: in a.b()() the second call gets none. The
      // reference stays until the next member access, so the object lives through the call it was
      // passed to.
      has_object = false;
    } else if (token == '.') {
      scanner->expect('.');
      if (executing) {
        script_var* value = binding->value;
        const string& name = scanner->text;
        script_held child;
        // The order decides what a name means: the value's own member, then the prototypes, then
        // the computed length. A script that stores its own "length" therefore sees that one.
        if (script_binding* own = value->find_child(name)) {
          child.reset(own, value);
        } else if (script_held inherited = find_in_prototypes(value, name)) {
          child = std::move(inherited);
        } else if (name == "length" && (value->is_array() || value->is_string())) {
          const int32 length = value->is_array() ? value->array_length() : static_cast<int32>(value->text.get_length());
          child.reset(new script_binding(new script_var(length)));
        } else if (value->is_string() || value->is_integer() || value->is_double() || value->is_null()) {
          // Plain values have no members of their own.
          child.reset(new script_binding(new script_var()));
        } else {
          charge(128);
          // The member is created even when it is merely read, because the caller may be about to
          // assign and needs a binding inside the object to write to. Reading o.x thus leaves an
          // undefined x in o.
          child.reset(value->add_child(name), value);
        }
        // The receiver is taken before the binding is replaced, since the old binding may be the
        // last thing that holds the value.
        object.rebind(value);
        has_object = true;
        binding = std::move(child);
      }
      // Reserved words name members too.
      if (scanner->token >= TK_KW_IF && scanner->token <= TK_KW_NEW) {
        scanner->next_token();
      } else {
        scanner->expect(TK_ID);
      }
    } else if (token == '[') {
      scanner->expect('[');
      script_held index = parse_assignment(executing);
      scanner->expect(']');
      if (executing) {
        script_var* value = binding->value;
        script_var* key = require(index);
        script_held child;
        if (value->is_string()) {
          // A text's characters by index; anything else reads as undefined.
          const double at = key->as_number();
          const strsize length = value->text.get_length();
          // "abc"[1] is "b". A key of 3, -1 or 1.5 fails one of the tests, and so does a text that
          // is no number, because every comparison with NaN is false.
          if (at >= 0 && at < static_cast<double>(length) && at == std::trunc(at)) {
            child.reset(new script_binding(new script_var(value->text.mid(static_cast<strsize>(at), 1))));
          } else if (key->is_string() && key->text == "length") {
            child.reset(new script_binding(new script_var(static_cast<int32>(length))));
          } else {
            child.reset(new script_binding(new script_var()));
          }
        } else {
          // A number that names an element is looked up as one, without its text.
          int32 element = -1;
          // Booleans are kept out, so a[true] looks for a member named by the key's text and not
          // for element 1. Negative numbers also go by their text.
          if (key->is_integer() && !key->is_boolean()) {
            element = key->int_value;
          } else if (key->is_double() && key->double_value >= 0 && key->double_value <= 2147483647.0 && key->double_value == std::trunc(key->double_value)) {
            element = static_cast<int32>(key->double_value);
          }
          script_binding* found = element >= 0 ? value->find_element(element) : nullptr;
          if (found == nullptr) {
            const string name = key->as_text();
            // When the key was an element number, find_element() has already given the answer, so
            // the name is not searched a second time.
            found = element >= 0 ? nullptr : value->find_child(name);
            if (found == nullptr) {
              charge(128 + name.get_length());
              found = value->add_child(name);
            }
          }
          child.reset(found, value);
        }
        object.rebind(value);
        has_object = true;
        binding = std::move(child);
      }
    } else {
      return binding;
    }
  }
}

// Where the function running was written decides what it sees, as in the language: its own scope,
// then the scopes of the calls it was made in, then the globals. So a function made inside another
// keeps the locals of the call that made it, also after that call returned.
script_held script_interpreter::lookup_name(const string& name) const {
  script_var* const innermost = scopes.empty() ? root : scopes.back();
  // The object a method was called on belongs to that call alone.
  if (text_is(name, "this")) {
    if (script_binding* found = innermost->find_child(name)) return script_held(found, innermost);
    return script_held();
  }
  // The chain follows where functions were made, not who called them. For a function made at the
  // top level env is null, so the loop ends after its own scope and the globals are searched
  // below.
  for (script_var* at = innermost; at != nullptr; at = at->env) {
    if (script_binding* found = at->find_child(name)) return script_held(found, at);
    if (at == root) return script_held();
  }
  if (script_binding* found = root->find_child(name)) return script_held(found, root);
  return script_held();
}

// The value's own prototype links come first, then the built-in object for its kind, and the
// methods of Object last, for every kind of value. A script can therefore override a built-in
// method for one object through its prototype.
script_held script_interpreter::find_in_prototypes(script_var* value, const string& name) const {
  script_binding* link = value->find_child(script_prototype_name());
  // A script can make a prototype chain that returns to itself.
  for (int32 guard = 0; link != nullptr && guard < script_var::max_nesting; ++guard) {
    script_var* prototype = link->value;
    if (script_binding* found = prototype->find_child(name)) return script_held(found, prototype);
    link = prototype->find_child(script_prototype_name());
  }
  if (value->is_string()) {
    if (script_binding* found = string_prototype->find_child(name)) return script_held(found, string_prototype);
  }
  if (value->is_array()) {
    if (script_binding* found = array_prototype->find_child(name)) return script_held(found, array_prototype);
  }
  if (script_binding* found = object_prototype->find_child(name)) return script_held(found, object_prototype);
  return script_held();
}

void script_interpreter::skip_arguments() {
  // The arguments are parsed in full although their values are dropped, since that is how the
  // closing bracket is found.
  scanner->expect('(');
  while (scanner->token != ')') {
    bool skipping = false;
    script_held argument = parse_assignment(skipping);
    if (scanner->token != ')') scanner->expect(',');
  }
  scanner->expect(')');
}

script_held script_interpreter::call_function(bool& executing, script_held function, script_var* object) {
  if (!executing) {
    skip_arguments();
    // The function's own binding serves as the placeholder for a call that does not happen.
    return function;
  }
  if (!function->value->is_function()) throw script_exception("Expecting '" + function->name + "' to be a function");
  // Held for the call: evaluating the arguments may rebind the name the function came from.
  script_binding callee(function->value);
  script_var* const fn = callee.value;
  scanner->expect('(');
  // The scope is an ordinary variable whose children are this, the parameters, the return slot and
  // the locals, added in that order. Name lookup and native functions then use the same child
  // access as everything else.
  script_binding scope_holder(new script_var(string(), script_var::KIND_FUNCTION));
  script_var* const scope = scope_holder.value;
  scope->set_env(fn->env);
  // A function made in this call that outlives it holds the scope: often a ring of references
  // (the scope holds the function too), which a collection frees once nothing else reaches it.
  // Whatever the calls still running use is held by their bindings, so it may run here.
  struct capture_watch {
    script_var_registry& registry;
    script_var* scope;
    ~capture_watch() {
      // One reference is the holder above, which was declared earlier and so is still alive here.
      // More than one means that something made in the call has kept the scope.
      if (scope->ref_count() <= 1) return;
      try {
        registry.note_captured(scope);
        registry.collect_if_due();
      } catch (...) {
        // Then the ring waits for the interpreter's end.
      }
    }
  } watch{m_registry->values, scope};
  if (object != nullptr) scope->set_child(script_this_name(), object);
  // The parameter names, copied, since evaluating an argument may change the function's members;
  // on a stack that the calls share, since nested calls end before this one does.
  struct names_in_use {
    std::vector<string>& names;
    const std::size_t base;
    ~names_in_use() { names.resize(base); }
  } parameters{m_parameter_names, m_parameter_names.size()};
  const script_binding* const parameters_end = fn->parameter_end();
  for (script_binding* p = fn->first_child; p != parameters_end; p = p->next) m_parameter_names.push_back(p->name);
  const std::size_t parameter_count = m_parameter_names.size() - parameters.base;
  // The new scope is not on the stack yet, so arguments are evaluated with the names of the
  // caller.
  for (std::size_t i = 0; i < parameter_count && scanner->token != ')'; ++i) {
    script_held argument = parse_assignment(executing);
    script_var* value = require(argument);
    charge(128);
    // Objects, arrays and functions are passed as themselves, everything else as a copy.
    const bool shared = value->is_object() || value->is_array() || value->is_function();
    scope->add_child(m_parameter_names[parameters.base + i], shared ? value : value->clone_deep());
    argument.reset();
    if (scanner->token != ')') scanner->expect(',');
  }
  scanner->expect(')');
  scope->add_child(script_return_name());
  if (fn->shape) {
    // Locals exist from the start of the call: with a global x, reading x before "var x = 2" in
    // the body gives undefined and not the global. A parameter of the same name keeps its
    // argument.
    for (const string& name : fn->shape->locals) {
      if (scope->find_child(name) == nullptr) {
        charge(128);
        scope->add_child(name);
      }
    }
  }
  // Tested before the depth is raised and the scope is pushed, so an error here leaves nothing to
  // take back.
  if (m_call_depth >= max_call_depth) throw script_exception("Too many nested calls");
  count_step();
  ++m_call_depth;
  scopes.push_back(scope);
  // The position is taken while the scanner is still the caller's, so the list in an error message
  // shows where each call was made.
  call_stack.push_back(script_call{function->name, scanner->position()});
  try {
    if (fn->is_native()) {
      fn->native_callback(scope, fn->native_user_data);
    } else {
      scanner_restore restore(scanner);
      // A function written inside another reads its body from the text of that one; the others
      // from a copy of their own text. The text's tokens are read once; the text held with them
      // tells when the function's text changed.
      const script_function_shape* const shape = fn->shape && fn->text.c_str() == fn->shape->text.c_str() ? fn->shape.get() : nullptr;
      const bool in_place = shape != nullptr && shape->body_start >= 0 && fn->code.get() == shape->read_from;
      if (!in_place && (!fn->code || fn->code->text().c_str() != fn->text.c_str())) {
        fn->code = std::make_shared<const script_source>(fn->text);
      }
      // In place, the body is a range inside the larger text. With a copy, the text begins at the
      // body itself, hence 0. Offsets in the shape count from the body's start, so they suit both.
      const int32 body_start = in_place ? shape->body_start : 0;
      script_scanner body(fn->code, body_start, in_place ? shape->body_end : fn->code->length());
      scanner = &body;
      const jump_state outside = save_jumps();
      try {
        if (shape != nullptr && !shape->functions.empty()) bind_functions(body, body_start, *shape, scope);
        // Set after save_jumps(), which clears it. From here on, read_statement() passes over
        // function statements instead of making them again.
        m_functions_bound = true;
        run_block(executing);
      } catch (...) {
        restore_jumps(outside);
        throw;
      }
      restore_jumps(outside);
      // A return has left the flag off. The caller was executing when it made the call, so it goes
      // on doing so.
      executing = true;
    }
  } catch (...) {
    // The entry in call_stack stays, because fail() lists it. The scope is popped only if it is
    // still on top, as an operation started by a native function may have replaced the stack in
    // the meantime.
    --m_call_depth;
    if (!scopes.empty() && scopes.back() == scope) scopes.pop_back();
    throw;
  }
  --m_call_depth;
  if (!call_stack.empty()) call_stack.pop_back();
  if (!scopes.empty() && scopes.back() == scope) scopes.pop_back();
  script_binding* slot = scope->find_child(script_return_name());
  script_held result(new script_binding(slot != nullptr ? slot->value : new script_var()));
  // A scope that outlives the call would otherwise hold on to the returned value. When that value
  // is a function made in the call, the two would keep each other alive.
  scope->remove_binding(slot);
  return result;
}

script_held script_interpreter::parse_function(bool& executing) {
  // Tells run_statement() that this reading made a value, so the statement around it is not noted
  // as one that can be passed over.
  ++m_made;
  // A function written inside another one is made again on every call of that one: what reading
  // its text told the first time is kept with the text it was read from, by its first token.
  const script_source* const read_from = m_call_depth > 0 ? scanner->shared_text() : nullptr;
  const int32 first = read_from != nullptr ? scanner->token_index() : -1;
  scanner->expect(TK_KW_FUNCTION);
  string name;
  if (scanner->token == TK_ID) {
    name = scanner->text;
    scanner->next_token();
  }
  script_var* const fn = new script_var(string(), script_var::KIND_FUNCTION);
  script_held result(new script_binding(fn, name));
  // Made in a call, it sees that call's scope wherever it is called from.
  if (executing && !scopes.empty() && scopes.back() != root) fn->set_env(scopes.back());
  if (first >= 0) {
    std::shared_ptr<const script_function_shape> known = read_from->function_at(first);
    // The noted end must lie within the present range, as a sub-scanner may stop earlier. If it
    // fits, parameters, text and shape are taken over and the scanner jumps behind the body
    // without reading it.
    if (known && known->end_token < scanner->end_token_index()) {
      for (const string& parameter : known->parameters) fn->add_child(parameter);
      fn->parameter_count = static_cast<int32>(known->parameters.size());
      scanner->skip_to_token(known->end_token);
      // The text is shared with the first value made from it.
      fn->text = known->text;
      // call_function() compares this source with the one in the shape. When they agree, it runs
      // the body in place.
      fn->code = scanner->source_text();
      fn->shape = std::move(known);
      charge(128);
      return result;
    }
  }
  parse_parameter_list(fn);
  const int32 start = scanner->token_start;
  // The body is read with its own loops, var names and function statements; its var names are the
  // call's locals.
  std::vector<string> locals;
  auto shape = std::make_shared<script_function_shape>();
  const jump_state outside = save_jumps();
  // Set after save_jumps(), which clears these fields. Because of that clearing, a function nested
  // deeper gathers its own names and does not add them to this one's.
  m_locals = &locals;
  m_functions = &shape->functions;
  m_body_start = start;
  try {
    bool skipping = false;
    run_block(skipping);
  } catch (...) {
    restore_jumps(outside);
    throw;
  }
  restore_jumps(outside);
  std::unordered_set<std::string_view> seen;
  for (const string& local : locals) {
    // A name declared twice is kept once, at its first place. The set holds views into locals,
    // which does not change while the set is in use.
    if (seen.insert(local.view()).second) shape->locals.push_back(local);
  }
  fn->text = scanner->text_since(start);
  shape->text = fn->text;
  const int32 end = first >= 0 ? scanner->token_index() : -1;
  if (end >= 0) {
    // Kept as a plain pointer, which call_function() uses for comparison and does not follow.
    shape->read_from = read_from;
    shape->body_start = start;
    shape->body_end = scanner->last_token_end + 1;
    shape->end_token = end;
    const script_binding* const parameters_end = fn->parameter_end();
    for (script_binding* p = fn->first_child; p != parameters_end; p = p->next) shape->parameters.push_back(p->name);
    fn->code = scanner->source_text();
    read_from->note_function(first, shape);
  }
  // Moved last, because the note above still needs the shape.
  fn->shape = std::move(shape);
  // A full reading is charged by the length of its text, while the short way above costs a fixed
  // amount, as it shares the text.
  charge(fn->text.get_length());
  return result;
}

void script_interpreter::bind_functions(const script_scanner& body, int32 body_start, const script_function_shape& shape, script_var* scope) {
  for (const int32 offset : shape.functions) {
    // Each function gets a scanner that starts at its own function keyword. The flag is true so
    // that parse_function() records the call's scope, which is on top of the stack by now. That is
    // how these functions see the locals of the call.
    script_scanner statement(&body, body_start + offset, body.range_end);
    scanner = &statement;
    bool executing = true;
    script_held function = parse_function(executing);
    if (function->name.has_char()) scope->set_child(function->name, function->value);
  }
  scanner = const_cast<script_scanner*>(&body);
}

void script_interpreter::parse_parameter_list(script_var* function) {
  scanner->expect('(');
  while (scanner->token != ')') {
    function->set_child(scanner->text, nullptr);
    scanner->expect(TK_ID);
    if (scanner->token != ')') scanner->expect(',');
  }
  scanner->expect(')');
  // The children are counted as parameters, so the function must have no others yet.
  // parameter_end() relies on parameters standing before all other members.
  function->parameter_count = function->child_count();
}

script_held script_interpreter::parse_new(bool& executing) {
  scanner->expect(TK_KW_NEW);
  if (scanner->text.compare_ci("array") == 0) {
    scanner->expect(TK_ID);
    script_var* array = new script_var();
    array->make_array();
    script_held result(new script_binding(array));
    // The same routine reads the elements here, with round brackets as the ends.
    parse_elements(array, '(', ')', executing);
    return result;
  }
  if (!executing) {
    scanner->expect(TK_ID);
    if (scanner->token == '(') skip_arguments();
    return script_held(new script_binding(new script_var()));
  }
  const string name = scanner->text;
  script_held class_binding = lookup_name(name);
  // Left open by the design; an unknown class is reported as an unknown function is.
  if (!class_binding) throw script_exception("Expecting '" + name + "' to be a function");
  scanner->expect(TK_ID);
  script_var* instance = new script_var(string(), script_var::KIND_OBJECT);
  script_held result(new script_binding(instance));
  if (class_binding->value->is_function()) {
    // The function runs with the new object as this, and what it returns is dropped: the
    // expression yields the object.
    script_held discarded = call_function(executing, std::move(class_binding), instance);
  } else {
    // An object used as a class is linked in as the prototype, so find_in_prototypes() finds its
    // members through the instance. No constructor runs, hence the empty brackets.
    instance->add_child(script_prototype_name(), class_binding->value);
    if (scanner->token == '(') {
      scanner->expect('(');
      scanner->expect(')');
    }
  }
  return result;
}

void script_interpreter::register_native(const string& description, script_native_callback callback, void* user_data) {
  // Called outside a running operation too, so the registry has to be made current before values
  // are created.
  registry_scope values(&m_registry->values);
  scanner_restore restore(scanner);
  script_scanner reader(description);
  scanner = &reader;
  script_var* target = root;
  scanner->expect(TK_KW_FUNCTION);
  string name = scanner->text;
  scanner->expect(TK_ID);
  // For "function String.f(a)" the loop moves the target from the globals to String and leaves f
  // as the name. Objects missing along the path are created.
  while (scanner->token == '.') {
    scanner->expect('.');
    script_binding* child = target->find_child(name);
    if (child == nullptr) child = target->add_child(name, new script_var(string(), script_var::KIND_OBJECT));
    target = child->value;
    name = scanner->text;
    scanner->expect(TK_ID);
  }
  script_binding function(new script_var(string(), script_var::KIND_FUNCTION | script_var::KIND_NATIVE));
  function.value->set_native(callback, user_data);
  parse_parameter_list(function.value);
  // A name that holds an object (String, whose members are the methods of texts) makes that object
  // callable: the parameters come first, its members stay.
  script_binding* const existing = target->find_child(name);
  if (existing != nullptr && existing->value->is_object() && !existing->value->is_function()) {
    script_var* const object = existing->value;
    object->flags |= script_var::KIND_FUNCTION | script_var::KIND_NATIVE;
    object->set_native(callback, user_data);
    // Walked backwards, because each name is put in front: for (a, b) first b and then a is added,
    // which leaves a, b and then the existing members.
    for (script_binding* p = function.value->last_child; p != nullptr; p = p->prev) object->add_first_child(p->name);
    object->parameter_count = function.value->parameter_count;
    return;
  }
  target->add_child(name, function.value);
}
