// The script interpreter: runs script text as it parses it, with dynamic scopes, natives and the
// limits that keep a hostile script from exhausting the process.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "object_model/object.h"
#include "script/script_scanner.h"
#include "script/script_var.h"

namespace quelm {
class application;
}

class script_interpreter;

// A binding a grammar routine hands on: a free-standing one is destroyed when it goes; an owned one
// keeps the value that holds it alive, so the binding survives whatever the rest of the expression
// does to that value.
class script_held {
 public:
  script_held() = default;
  explicit script_held(script_binding* binding, script_var* container = nullptr);
  script_held(script_held&& other) noexcept;
  script_held& operator=(script_held&& other) noexcept;
  script_held(const script_held&) = delete;
  script_held& operator=(const script_held&) = delete;
  // Most holders are moved from by the time they go: those have nothing to let go of.
  ~script_held() {
    if (m_binding != nullptr || m_container != nullptr) reset();
  }

  void reset(script_binding* binding = nullptr, script_var* container = nullptr);
  script_binding* get() const { return m_binding; }
  script_binding* operator->() const { return m_binding; }
  explicit operator bool() const { return m_binding != nullptr; }

 private:
  script_binding* m_binding = nullptr;
  script_var* m_container = nullptr;
};

// One active function call: its name and where it was called from; its text, name + " from " +
// the position, is written only when an error reports the stack.
struct script_call {
  string function;
  script_position from;
  string text() const { return function + " from " + from.text(); }
};

class script_interpreter : virtual public object {
 public:
  // The repetitions of one loop and the statements and calls of one operation: 25 times what a
  // proxy script walking a list of 40 000 hosts needs, and reached by an endless loop in a fraction
  // of the time limit.
  static constexpr int32 SCRIPT_LOOP_LIMIT = 1 << 20;
  static constexpr int64 max_steps = 1 << 20;
  // Bounds for downloaded scripts: nested calls, nested statements and expressions, and the bytes
  // of strings and members it may create.
  static constexpr int32 max_call_depth = 200;
  static constexpr int32 max_nesting = 2000;
  static constexpr int64 max_charge = 64 << 20;
  static constexpr int32 max_join_elements = 1000000;
  static constexpr int64 max_string_length = 1 << 20;

  explicit script_interpreter(quelm::application* app = nullptr);
  ~script_interpreter() override;

  void execute(const string& text);
  script_binding evaluate_value(const string& text);
  string evaluate(const string& text);

  void register_native(const string& description, script_native_callback callback, void* user_data);
  void register_builtins();
  void register_pac_functions();

  void dump();
  // The values this interpreter made that are not freed yet.
  std::size_t value_count() const;
  script_var* find_value_by_path(const string& path) const;
  std::optional<string> get_value_text(const string& path) const;
  bool set_value_text(const string& path, const string& text);

  // Counts bytes a script makes; past max_charge in one operation it is stopped with a script error.
  void charge(int64 bytes);
  // The same for a string the script made; a string past max_string_length is refused.
  void charge_text(int64 length);

  script_var* root = nullptr;
  script_scanner* scanner = nullptr;
  std::vector<script_var*> scopes;
  std::vector<script_call> call_stack;
  script_var* string_prototype = nullptr;
  script_var* object_prototype = nullptr;
  script_var* array_prototype = nullptr;
  // Processor time one outermost operation may take, in milliseconds: the other limits bound what a
  // script makes, this bounds what copying and natives cost.
  int32 cpu_limit_ms = 2000;
  int32 loop_limit = SCRIPT_LOOP_LIMIT;
  int64 step_limit = max_steps;
  // State of Math.rand and Math.randInt.
  uint32 rand_state = 1;

  void run_statement(bool& executing);
  void run_block(bool& executing);
  script_held parse_assignment(bool& executing);
  script_held parse_conditional(bool& executing);
  script_held parse_logic(bool& executing);
  script_held parse_comparison(bool& executing);
  script_held parse_shift(bool& executing);
  script_held parse_additive(bool& executing);
  script_held parse_multiplicative(bool& executing);
  script_held parse_unary(bool& executing);
  script_held parse_postfix(bool& executing);
  script_held parse_primary(bool& executing);
  // Member reads, indices and calls after a primary.
  script_held parse_suffixes(bool& executing, script_held binding);
  // The elements of an array literal or of Array(...), between open and close, as the array's
  // elements 0, 1, ...
  void parse_elements(script_var* array, int32 open, int32 close, bool& executing);
  script_held call_function(bool& executing, script_held function, script_var* object);
  script_held parse_function(bool& executing);
  // Binds the function statements of a body being called in its scope.
  void bind_functions(const script_scanner& body, int32 body_start, const script_function_shape& shape, script_var* scope);
  void parse_parameter_list(script_var* function);
  script_held lookup_name(const string& name) const;
  script_held find_in_prototypes(script_var* value, const string& name) const;

 private:
  class operation;
  class nesting;
  class jump_target;
  friend class operation;
  friend class nesting;
  friend class jump_target;

  enum jump_kind : int32 { jump_none, jump_break, jump_continue };
  // What a statement may jump to, saved around every function body and operation.
  struct jump_state {
    int32 jump;
    int32 breakable;
    int32 loops;
    bool hoisting;
    std::vector<string>* locals;
    std::vector<int32>* functions;
    int32 body_start;
    bool functions_bound;
  };
  jump_state save_jumps();
  void restore_jumps(const jump_state& saved);
  [[noreturn]] void unsupported(const string& what) const;
  void end_statement();
  void read_statement(bool& executing);
  void run_var(bool& executing);
  void run_switch(bool& executing);
  script_held parse_binary(bool& executing, int32 lowest);
  static script_var* shift_value(int32 op, script_var* left, script_var* right);
  static script_var* number_literal(const string& token_text, bool is_float);
  void store(script_held& target, script_var* value);

  void run_loop_while(bool& executing);
  void run_loop_for(bool& executing);
  script_held parse_new(bool& executing);
  void skip_arguments();
  void make_result(script_held& binding, script_var* value);
  script_var* require(const script_held& binding) const;
  void count_step();
  void loop_error();

  int32 m_nesting = 0;
  int32 m_jump = jump_none;  // a break or continue on its way out of the statements it ends
  int32 m_breakable = 0;     // loops and switches around the statement being read
  int32 m_loops = 0;
  bool m_hoisting = false;   // the first reading of a text, which binds its function statements
  std::vector<string>* m_locals = nullptr;  // the var names of the function body being read
  std::vector<int32>* m_functions = nullptr;  // its function statements, from m_body_start on
  int32 m_body_start = 0;
  bool m_functions_bound = false;  // the call running bound its function statements before its body
  int32 m_peak_nesting = 0;  // the deepest nesting since the statement being noted began
  int64 m_made = 0;          // counts what reading made or charged, so that passing over it is not cached
  int32 m_call_depth = 0;
  std::vector<string> m_parameter_names;  // of the calls being made, innermost last
  int32 m_operations = 0;
  int64 m_steps = 0;
  int64 m_charged = 0;
  int64 m_clock_start = 0;
  void check_clock();
  // The shared text of an operation: the last one is kept, since a caller such as a PAC lookup
  // evaluates the same text again and again.
  std::shared_ptr<const script_source> source_of(const string& text);
  std::shared_ptr<const script_source> m_last_source;
  // Scanners of loops that an error left; the operation that reports the error reads its position
  // from one of them and frees them.
  std::vector<std::unique_ptr<script_scanner>> m_orphans;
  struct registry;
  std::unique_ptr<registry> m_registry;
};
