// The script interpreter: statements, expressions, calls and scopes.
#include "script/script_interpreter.h"

#include <cstdio>
#include <ctime>
#include <exception>

#include "text/parse/msvc_runtime.h"

script_held::script_held(script_binding* binding, script_var* container) : m_binding(binding), m_container(container) {
  if (m_container != nullptr) m_container->add_ref();
}

script_held::script_held(script_held&& other) noexcept : m_binding(other.m_binding), m_container(other.m_container) {
  other.m_binding = nullptr;
  other.m_container = nullptr;
}

script_held& script_held::operator=(script_held&& other) noexcept {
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
  if (container != nullptr) container->add_ref();
  script_binding* old_binding = m_binding;
  script_var* old_container = m_container;
  m_binding = binding;
  m_container = container;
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
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

}  // namespace

// Counts one level of statement or expression nesting for the length of a grammar routine.
class script_interpreter::nesting {
 public:
  explicit nesting(script_interpreter& in) : m_in(in) {
    if (++m_in.m_nesting > max_nesting) {
      --m_in.m_nesting;
      throw script_exception("Script nested too deeply");
    }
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
  operation(script_interpreter& in, const string& text)
      : m_in(in), m_registry(&in.m_registry->values), m_restore(in.scanner), m_saved_scopes(in.scopes),
        m_orphans(in.m_orphans.size()), m_saved_nesting(in.m_nesting), m_own(std::make_unique<script_scanner>(text)) {
    if (m_in.m_operations++ == 0) {
      m_in.m_steps = 0;
      m_in.m_charged = 0;
      m_in.m_clock_start = static_cast<int64>(std::clock());
    }
    m_in.scanner = m_own.get();
    m_in.call_stack.clear();
    m_in.scopes.clear();
    m_in.scopes.push_back(m_in.root);
  }
  ~operation() {
    --m_in.m_operations;
    m_in.m_nesting = m_saved_nesting;
  }
  operation(const operation&) = delete;
  operation& operator=(const operation&) = delete;

  void succeed() { m_in.scopes = m_saved_scopes; }

  [[noreturn]] void fail(const script_exception& e) {
    string message = "Error " + e.text;
    for (std::size_t i = m_in.call_stack.size(); i-- > 0;) {
      message += "\n" + decimal(static_cast<int64>(i)) + ": " + m_in.call_stack[i];
    }
    message += " at " + m_in.scanner->position_text();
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
  std::unique_ptr<script_scanner> m_own;
};

namespace {

// The sub-scanners of one loop; when an error leaves the loop they are kept for the error's position.
class loop_scanners {
 public:
  explicit loop_scanners(std::vector<std::unique_ptr<script_scanner>>& orphans)
      : m_orphans(orphans), m_exceptions(std::uncaught_exceptions()) {}
  ~loop_scanners() {
    if (std::uncaught_exceptions() == m_exceptions) return;
    for (auto& s : m_owned) {
      if (s) m_orphans.push_back(std::move(s));
    }
  }
  loop_scanners(const loop_scanners&) = delete;
  loop_scanners& operator=(const loop_scanners&) = delete;
  script_scanner* keep(std::unique_ptr<script_scanner> s) {
    m_owned.push_back(std::move(s));
    return m_owned.back().get();
  }

 private:
  std::vector<std::unique_ptr<script_scanner>>& m_orphans;
  std::vector<std::unique_ptr<script_scanner>> m_owned;
  int m_exceptions;
};

}  // namespace

script_interpreter::script_interpreter(quelm::application* app) : object(app), m_registry(std::make_unique<registry>()) {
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
  registry_scope values(&m_registry->values);
  scopes.clear();
  m_orphans.clear();
  string_prototype->release();
  array_prototype->release();
  object_prototype->release();
  root->release();
  m_registry->values.free_all();
}

void script_interpreter::check_clock() {
  const int64 used = static_cast<int64>(std::clock()) - m_clock_start;
  if (used * 1000 > static_cast<int64>(cpu_limit_ms) * CLOCKS_PER_SEC) throw script_exception("Script time limit reached");
}

void script_interpreter::charge(int64 bytes) {
  m_charged += bytes;
  if (m_charged > max_charge) throw script_exception("Script memory limit reached");
  if (bytes > 4096) check_clock();
}

void script_interpreter::charge_text(int64 length) {
  if (length > max_string_length) throw script_exception("String too long");
  charge(length);
}

void script_interpreter::count_step() {
  if (++m_steps > max_steps) throw script_exception("Script step limit reached");
  if ((m_steps & 63) == 0) check_clock();
}

void script_interpreter::execute(const string& text) {
  operation op(*this, text);
  try {
    bool executing = true;
    while (scanner->token != TK_EOF) run_statement(executing);
  } catch (const script_exception& e) {
    op.fail(e);
  }
  op.succeed();
}

script_binding script_interpreter::evaluate_value(const string& text) {
  operation op(*this, text);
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
  if (!result) return script_binding(new script_var());
  return script_binding(*result.get());
}

string script_interpreter::evaluate(const string& text) {
  script_binding result = evaluate_value(text);
  return result.value->as_text();
}

void script_interpreter::dump() { root->dump(string(), string()); }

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
      if (value->ref_count() == 0) delete value;
      throw;
    }
  }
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

void script_interpreter::run_statement(bool& executing) {
  nesting level(*this);
  if (executing) count_step();
  switch (scanner->token) {
    case TK_ID:
    case TK_INT:
    case TK_FLOAT:
    case TK_STR:
    case '-': {
      script_held result = parse_assignment(executing);
      result.reset();
      scanner->expect(';');
      return;
    }
    case '{': run_block(executing); return;
    case ';': scanner->expect(';'); return;
    case TK_KW_VAR: {
      scanner->expect(TK_KW_VAR);
      while (scanner->token != ';') {
        script_held binding;
        if (executing) {
          script_var* scope = scopes.back();
          if (scope->find_child(scanner->text) == nullptr) charge(128);
          binding.reset(scope->find_or_add_child(scanner->text), scope);
        }
        scanner->expect(TK_ID);
        while (scanner->token == '.') {
          scanner->expect('.');
          if (executing) {
            script_var* holder = binding->value;
            charge(128);
            binding.reset(holder->find_or_add_child(scanner->text), holder);
          }
          scanner->expect(TK_ID);
        }
        if (scanner->token == '=') {
          scanner->expect('=');
          script_held value = parse_assignment(executing);
          if (executing) binding->rebind(value.get());
        }
        if (scanner->token != ';') scanner->expect(',');
      }
      scanner->expect(';');
      return;
    }
    case TK_KW_IF: {
      scanner->expect(TK_KW_IF);
      scanner->expect('(');
      script_held condition = parse_assignment(executing);
      scanner->expect(')');
      const bool taken = executing && require(condition)->as_bool();
      condition.reset();
      bool skipping = false;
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
    case TK_KW_RETURN: {
      scanner->expect(TK_KW_RETURN);
      script_held result;
      if (scanner->token != ';') result = parse_assignment(executing);
      if (executing) {
        if (script_binding* slot = scopes.back()->find_child("return")) slot->rebind(result.get());
        executing = false;
      }
      result.reset();
      scanner->expect(';');
      return;
    }
    case TK_KW_FUNCTION: {
      script_held function = parse_function(executing);
      if (executing && function->name.has_char()) scopes.back()->set_child(function->name, function->value);
      return;
    }
    default: scanner->expect(TK_EOF); return;
  }
}

void script_interpreter::run_block(bool& executing) {
  scanner->expect('{');
  if (executing) {
    while (scanner->token != '}' && scanner->token != TK_EOF) run_statement(executing);
    scanner->expect('}');
    return;
  }
  int64 depth = 1;
  while (scanner->token != TK_EOF && depth > 0) {
    if (scanner->token == '{') ++depth;
    if (scanner->token == '}') --depth;
    scanner->next_token();
  }
}

void script_interpreter::run_loop_while(bool& executing) {
  loop_scanners owned(m_orphans);
  scanner->expect(TK_KW_WHILE);
  scanner->expect('(');
  const int32 condition_start = scanner->token_start;
  script_held condition = parse_assignment(executing);
  bool loop = executing && require(condition)->as_bool();
  condition.reset();
  script_scanner* condition_scanner = owned.keep(scanner->sub_scanner(condition_start));
  scanner->expect(')');
  const int32 body_start = scanner->token_start;
  bool skipping = false;
  run_statement(loop ? executing : skipping);
  script_scanner* body_scanner = owned.keep(scanner->sub_scanner(body_start));
  script_scanner* const before = scanner;
  int32 counter = SCRIPT_LOOP_LIMIT;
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
    }
  }
  scanner = before;
  if (counter <= 0) loop_error();
}

void script_interpreter::run_loop_for(bool& executing) {
  loop_scanners owned(m_orphans);
  scanner->expect(TK_KW_FOR);
  scanner->expect('(');
  run_statement(executing);
  const int32 condition_start = scanner->token_start;
  script_held condition = parse_assignment(executing);
  bool loop = executing && require(condition)->as_bool();
  condition.reset();
  script_scanner* condition_scanner = owned.keep(scanner->sub_scanner(condition_start));
  scanner->expect(';');
  const int32 iteration_start = scanner->token_start;
  {
    bool skipping = false;
    script_held iteration = parse_assignment(skipping);
  }
  script_scanner* iteration_scanner = owned.keep(scanner->sub_scanner(iteration_start));
  scanner->expect(')');
  const int32 body_start = scanner->token_start;
  bool skipping = false;
  run_statement(loop ? executing : skipping);
  script_scanner* body_scanner = owned.keep(scanner->sub_scanner(body_start));
  script_scanner* const before = scanner;
  if (loop) {
    iteration_scanner->rewind();
    scanner = iteration_scanner;
    script_held iteration = parse_assignment(executing);
  }
  int32 counter = SCRIPT_LOOP_LIMIT;
  while (executing && loop) {
    if (counter-- <= 0) break;
    condition_scanner->rewind();
    scanner = condition_scanner;
    condition = parse_assignment(executing);
    loop = require(condition)->as_bool();
    condition.reset();
    if (executing && loop) {
      body_scanner->rewind();
      scanner = body_scanner;
      run_statement(executing);
    }
    if (executing && loop) {
      iteration_scanner->rewind();
      scanner = iteration_scanner;
      script_held iteration = parse_assignment(executing);
    }
  }
  scanner = before;
  if (counter <= 0) loop_error();
}

script_held script_interpreter::parse_assignment(bool& executing) {
  nesting level(*this);
  script_held left = parse_conditional(executing);
  const int32 op = scanner->token;
  if (op != '=' && op != TK_ADD_ASSIGN && op != TK_SUB_ASSIGN) return left;
  if (executing && left && !left->owned && left->name.has_char()) {
    charge(128);
    left.reset(root->set_child(left->name, left->value), root);
  }
  scanner->next_token();
  script_held right = parse_assignment(executing);
  if (executing && left) {
    if (op == '=') {
      left->rebind(right.get());
    } else {
      script_var* result = left->value->apply_operator(require(right), op == TK_ADD_ASSIGN ? '+' : '-');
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
    script_held other = parse_assignment(skipping);
    return result;
  }
  script_held other = parse_assignment(skipping);
  scanner->expect(':');
  return parse_assignment(executing);
}

script_held script_interpreter::parse_logic(bool& executing) {
  script_held left = parse_comparison(executing);
  for (;;) {
    const int32 op = scanner->token;
    if (op != '&' && op != '|' && op != '^' && op != TK_AND_AND && op != TK_OR_OR) return left;
    scanner->next_token();
    bool short_circuit = false;
    if (op == TK_AND_AND) short_circuit = !(left && left->value->as_bool());
    if (op == TK_OR_OR) short_circuit = left && left->value->as_bool();
    bool skipping = false;
    script_held right = parse_comparison(short_circuit ? skipping : executing);
    if (!executing || short_circuit) continue;
    script_var* a = require(left);
    script_var* b = require(right);
    int32 bit_op = op;
    if (op == TK_AND_AND || op == TK_OR_OR) {
      script_binding a_truth(new script_var(static_cast<int32>(a->as_bool())));
      script_binding b_truth(new script_var(static_cast<int32>(b->as_bool())));
      bit_op = op == TK_AND_AND ? '&' : '|';
      make_result(left, a_truth.value->apply_operator(b_truth.value, bit_op));
    } else {
      make_result(left, a->apply_operator(b, bit_op));
    }
  }
}

script_held script_interpreter::parse_comparison(bool& executing) {
  script_held left = parse_shift(executing);
  for (;;) {
    const int32 op = scanner->token;
    if (op != TK_EQ && op != TK_STRICT_EQ && op != TK_NE && op != TK_STRICT_NE && op != TK_LE && op != TK_GE &&
        op != '<' && op != '>') {
      return left;
    }
    scanner->next_token();
    script_held right = parse_shift(executing);
    if (executing) make_result(left, require(left)->apply_operator(require(right), op));
  }
}

script_held script_interpreter::parse_shift(bool& executing) {
  script_held left = parse_additive(executing);
  const int32 op = scanner->token;
  if (op != TK_SHL && op != TK_SHR && op != TK_USHR) return left;
  scanner->next_token();
  script_held right = parse_assignment(executing);
  const int32 count = executing ? require(right)->as_int() & 31 : 0;
  right.reset();
  if (executing) {
    const int32 value = require(left)->as_int();
    int32 shifted = 0;
    if (op == TK_SHL) {
      shifted = static_cast<int32>(static_cast<uint32>(value) << count);
    } else if (op == TK_SHR) {
      shifted = value >> count;
    } else {
      shifted = static_cast<int32>(static_cast<uint32>(value) >> count);
    }
    make_result(left, new script_var(shifted));
  }
  return left;
}

script_held script_interpreter::parse_additive(bool& executing) {
  bool negate = false;
  if (scanner->token == '-') {
    scanner->next_token();
    negate = true;
  }
  script_held left = parse_multiplicative(executing);
  if (negate) {
    script_binding zero(new script_var(0));
    make_result(left, zero.value->apply_operator(require(left), '-'));
  }
  for (;;) {
    const int32 op = scanner->token;
    if (op != '+' && op != '-' && op != TK_INCREMENT && op != TK_DECREMENT) return left;
    scanner->next_token();
    if (op == TK_INCREMENT || op == TK_DECREMENT) {
      if (!executing) continue;
      script_var* current = require(left);
      script_binding one(new script_var(1));
      script_var* changed = current->apply_operator(one.value, op == TK_INCREMENT ? '+' : '-');
      auto* old_value = new script_binding(current);
      left->rebind(changed);
      left.reset(old_value);
      continue;
    }
    script_held right = parse_multiplicative(executing);
    if (executing) make_result(left, require(left)->apply_operator(require(right), op));
  }
}

script_held script_interpreter::parse_multiplicative(bool& executing) {
  script_held left = parse_unary(executing);
  for (;;) {
    const int32 op = scanner->token;
    if (op != '*' && op != '/' && op != '%') return left;
    scanner->next_token();
    script_held right = parse_unary(executing);
    if (executing) make_result(left, require(left)->apply_operator(require(right), op));
  }
}

script_held script_interpreter::parse_unary(bool& executing) {
  if (scanner->token != '!') return parse_primary(executing);
  scanner->next_token();
  script_held operand = parse_primary(executing);
  if (executing) {
    script_binding zero(new script_var(0));
    make_result(operand, require(operand)->apply_operator(zero.value, TK_EQ));
  }
  return operand;
}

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

script_held script_interpreter::parse_primary(bool& executing) {
  const auto fresh = [](script_var* value) { return script_held(new script_binding(value)); };
  switch (scanner->token) {
    case '(': {
      scanner->next_token();
      script_held result = parse_assignment(executing);
      scanner->expect(')');
      return result;
    }
    case TK_KW_TRUE: scanner->next_token(); return fresh(new script_var(1));
    case TK_KW_FALSE: scanner->next_token(); return fresh(new script_var(0));
    case TK_KW_NULL: scanner->next_token(); return fresh(new script_var(string(), script_var::KIND_NULL));
    case TK_KW_UNDEFINED: scanner->next_token(); return fresh(new script_var());
    case TK_INT:
    case TK_FLOAT: {
      script_held result =
          fresh(new script_var(scanner->text, scanner->token == TK_INT ? script_var::KIND_INTEGER : script_var::KIND_DOUBLE));
      scanner->next_token();
      return result;
    }
    case TK_STR: {
      script_held result = fresh(new script_var(scanner->text, script_var::KIND_STRING));
      scanner->next_token();
      return result;
    }
    case '{': {
      script_held result = fresh(new script_var(string(), script_var::KIND_OBJECT));
      scanner->expect('{');
      while (scanner->token != '}') {
        const string key = scanner->text;
        scanner->expect(scanner->token == TK_STR ? TK_STR : TK_ID);
        scanner->expect(':');
        script_held value = parse_assignment(executing);
        if (executing) {
          charge(128);
          result->value->add_child(key, require(value));
        }
        value.reset();
        if (scanner->token != '}') scanner->expect(',');
      }
      scanner->expect('}');
      return result;
    }
    case '[': {
      script_var* array = new script_var();
      array->make_array();
      script_held result = fresh(array);
      parse_elements(array, '[', ']', executing);
      return result;
    }
    case TK_KW_FUNCTION: return parse_function(executing);
    case TK_KW_NEW: return parse_new(executing);
    case TK_ID: break;
    default: scanner->expect(TK_EOF); return script_held();
  }
  script_held binding;
  if (executing) {
    binding = lookup_name(scanner->text);
    if (!binding) binding.reset(new script_binding(new script_var(), scanner->text));
  } else {
    binding.reset(new script_binding(new script_var()));
  }
  scanner->expect(TK_ID);
  script_binding object(new script_var());  // the receiver of a method call, held while the call runs
  bool has_object = false;
  for (;;) {
    const int32 token = scanner->token;
    if (token == '(') {
      binding = call_function(executing, std::move(binding), has_object ? object.value : nullptr);
    } else if (token == '.') {
      scanner->expect('.');
      if (executing) {
        script_var* value = binding->value;
        const string& name = scanner->text;
        script_held child;
        if (script_binding* own = value->find_child(name)) {
          child.reset(own, value);
        } else if (script_held inherited = find_in_prototypes(value, name)) {
          child = std::move(inherited);
        } else if (name == "length" && (value->is_array() || value->is_string())) {
          const int32 length = value->is_array() ? value->array_length() : static_cast<int32>(value->text.get_length());
          child.reset(new script_binding(new script_var(length)));
        } else {
          charge(128);
          child.reset(value->add_child(name), value);
        }
        object.rebind(value);
        has_object = true;
        binding = std::move(child);
      }
      scanner->expect(TK_ID);
    } else if (token == '[') {
      scanner->expect('[');
      script_held index = parse_assignment(executing);
      scanner->expect(']');
      if (executing) {
        script_var* value = binding->value;
        const string name = require(index)->as_text();
        if (value->find_child(name) == nullptr) charge(128 + name.get_length());
        script_held child(value->find_or_add_child(name), value);
        object.rebind(value);
        has_object = true;
        binding = std::move(child);
      }
    } else {
      return binding;
    }
  }
}

script_held script_interpreter::lookup_name(const string& name) const {
  for (std::size_t i = scopes.size(); i-- > 0;) {
    if (script_binding* found = scopes[i]->find_child(name)) return script_held(found, scopes[i]);
  }
  return script_held();
}

script_held script_interpreter::find_in_prototypes(script_var* value, const string& name) const {
  script_binding* link = value->find_child("prototype");
  // A script can make a prototype chain that returns to itself.
  for (int32 guard = 0; link != nullptr && guard < script_var::max_nesting; ++guard) {
    script_var* prototype = link->value;
    if (script_binding* found = prototype->find_child(name)) return script_held(found, prototype);
    link = prototype->find_child("prototype");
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
    return function;
  }
  if (!function->value->is_function()) throw script_exception("Expecting '" + function->name + "' to be a function");
  // Held for the call: evaluating the arguments may rebind the name the function came from.
  script_binding callee(function->value);
  script_var* const fn = callee.value;
  scanner->expect('(');
  script_binding scope_holder(new script_var(string(), script_var::KIND_FUNCTION));
  script_var* const scope = scope_holder.value;
  if (object != nullptr) scope->set_child("this", object);
  std::vector<string> parameters;
  for (script_binding* p = fn->first_child; p != nullptr; p = p->next) parameters.push_back(p->name);
  for (std::size_t i = 0; i < parameters.size() && scanner->token != ')'; ++i) {
    script_held argument = parse_assignment(executing);
    script_var* value = require(argument);
    charge(128);
    scope->add_child(parameters[i], value->has_children() ? value : value->clone_deep());
    argument.reset();
    if (scanner->token != ')') scanner->expect(',');
  }
  scanner->expect(')');
  scope->add_child("return");
  if (m_call_depth >= max_call_depth) throw script_exception("Too many nested calls");
  count_step();
  ++m_call_depth;
  scopes.push_back(scope);
  call_stack.push_back(function->name + " from " + scanner->position_text());
  try {
    if (fn->is_native()) {
      fn->native_callback(scope, fn->native_user_data);
    } else {
      scanner_restore restore(scanner);
      script_scanner body(fn->text);
      scanner = &body;
      run_block(executing);
      executing = true;
    }
  } catch (...) {
    --m_call_depth;
    if (!scopes.empty() && scopes.back() == scope) scopes.pop_back();
    throw;
  }
  --m_call_depth;
  if (!call_stack.empty()) call_stack.pop_back();
  if (!scopes.empty() && scopes.back() == scope) scopes.pop_back();
  script_binding* slot = scope->find_child("return");
  script_held result(new script_binding(slot != nullptr ? slot->value : new script_var()));
  scope->remove_binding(slot);
  return result;
}

script_held script_interpreter::parse_function(bool& executing) {
  (void)executing;
  scanner->expect(TK_KW_FUNCTION);
  string name;
  if (scanner->token == TK_ID) {
    name = scanner->text;
    scanner->next_token();
  }
  script_held result(new script_binding(new script_var(string(), script_var::KIND_FUNCTION), name));
  parse_parameter_list(result->value);
  const int32 start = scanner->token_start;
  bool skipping = false;
  run_block(skipping);
  result->value->text = scanner->text_since(start);
  charge(result->value->text.get_length());
  return result;
}

void script_interpreter::parse_parameter_list(script_var* function) {
  scanner->expect('(');
  while (scanner->token != ')') {
    function->set_child(scanner->text, nullptr);
    scanner->expect(TK_ID);
    if (scanner->token != ')') scanner->expect(',');
  }
  scanner->expect(')');
}

script_held script_interpreter::parse_new(bool& executing) {
  scanner->expect(TK_KW_NEW);
  if (scanner->text.compare_ci("array") == 0) {
    scanner->expect(TK_ID);
    script_var* array = new script_var();
    array->make_array();
    script_held result(new script_binding(array));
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
    script_held discarded = call_function(executing, std::move(class_binding), instance);
  } else {
    instance->add_child("prototype", class_binding->value);
    if (scanner->token == '(') {
      scanner->expect('(');
      scanner->expect(')');
    }
  }
  return result;
}

void script_interpreter::register_native(const string& description, script_native_callback callback, void* user_data) {
  registry_scope values(&m_registry->values);
  scanner_restore restore(scanner);
  script_scanner reader(description);
  scanner = &reader;
  script_var* target = root;
  scanner->expect(TK_KW_FUNCTION);
  string name = scanner->text;
  scanner->expect(TK_ID);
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
  target->add_child(name, function.value);
}
