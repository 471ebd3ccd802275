// The interpreter's dialect: tables of script and result, scopes, loops, errors and their texts.
#include <gtest/gtest.h>

#include <string>

#include "script/script_interpreter.h"

namespace {

// Runs the setup text, then evaluates the expression; the result text or "error: " + the message.
std::string run(script_interpreter& in, const char* setup, const char* expression) {
  try {
    if (setup != nullptr && *setup != 0) in.execute(setup);
    return in.evaluate(expression).c_str();
  } catch (const script_exception& e) {
    return std::string("error: ") + e.text.c_str();
  }
}

struct script_case {
  const char* setup;
  const char* expression;
  const char* result;
};

void check_table(const script_case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    script_interpreter in;
    EXPECT_EQ(run(in, cases[i].setup, cases[i].expression), cases[i].result)
        << cases[i].setup << " | " << cases[i].expression;
  }
}

TEST(ScriptInterpreter, ValuesOperatorsAndPrecedence) {
  const script_case cases[] = {
      {"", "1 + 2 * 3", "7"},
      {"", "(1 + 2) * 3", "9"},
      {"", "7 / 2", "3"},
      {"", "7 / 2.0", "3.500000"},
      {"", "1 + '2'", "12"},
      {"", "'2' + 1", "21"},
      {"", "1 == '1'", "1"},
      {"", "1 === '1'", "0"},
      {"", "NULL == 0", "1"},
      {"", "NULL == undefined", "1"},
      {"", "null", "undefined"},
      {"", "true + true", "2"},
      {"", "1 < 2 == 1", "1"},
      {"", "1 | 2 & 3", "3"},  // one level, left to right: (1 | 2) & 3
      {"", "1 << 1 + 2", "8"},
      {"", "-8 >> 1", "-4"},
      {"", "-1 >>> 28", "15"},
      {"", "1 << 33", "2"},
      {"", "-2 * 3", "-6"},
      {"", "!0", "1"},
      {"", "!'0'", "1"},
      {"", "!''", "0"},
      {"", "!undefined", "1"},
      {"", "!NULL", "1"},
      {"", "!{}", "0"},
      {"", "1 ? 'a' : 'b'", "a"},
      {"", "'x' ? 'a' : 'b'", "b"},  // strings are false
      {"", "2 && 3", "1"},
      {"", "0.5 && 1", "0.500000"},
      {"", "'a' || 'b'", "0"},
      {"", "0 || 7", "1"},
      {"", "3 || x()", "3"},
      {"", "0x10 + 010", "24"},
      {"", "2147483647 + 1", "-2147483648"},
      {"", "1; 2; 3", "3"},
      {"", "", "undefined"},
      {"", "{a: 1, 'b c': 2}", ""},
      {"var a = [1, 2, 3];", "a.length", "3"},
      {"var s = 'abc';", "s.length", "3"},
      {"var s = 'abc';", "s[0]", "undefined"},
      {"var a = new Array(1, 'a');", "a[1] + a.length", "a2"},
      {"var a = [1, 2,];", "a[1.5]", "undefined"},
      {"var o = {n: 1, get: function() { return this.n; }};", "o.get()", "1"},
      {"function P(x) { this.x = x; } var p = new P(5);", "p.x", "5"},
      {"var base = {k: 4}; var d = new base();", "d.k", "4"},
      {"var o = {};", "o.a.b", "undefined"},
  };
  check_table(cases, std::size(cases));
}

TEST(ScriptInterpreter, FunctionsScopesAndAssignment) {
  const script_case cases[] = {
      {"function f(a, b) { return a + b; }", "f(1, 2)", "3"},
      {"function f(a, b) { return a + b; }", "f('1', 2)", "12"},
      {"var x = 1; function g() { return x; } function h() { var x = 2; return g(); }", "h()", "2"},
      {"function f() { y = 5; } f();", "y", "5"},
      {"x = 1;", "x++", "1"},
      {"x = 1; x++;", "x", "2"},
      {"x = 1; var s = x << 1;", "x + ':' + s", "1:2"},
      {"x = 5; x += 2; x -= 1;", "x", "6"},
      {"var o = {}; function set(p) { p.v = 1; } set(o);", "o.v", "undefined"},
      {"var o = {w: 0}; function set(p) { p.v = 1; } set(o);", "o.v", "1"},
      {"function f(a, b) { return b; }", "f(1)", "undefined"},
      {"var b = 9; function f(a, b) { return b; }", "f(1)", "9"},
      {"function f() { return 1; return 2; }", "f()", "1"},
      {"x = 1; return; x = 2;", "x", "1"},
      {"var a = 1, b = a + 1;", "b", "2"},
      {"var a = 3; var a;", "a", "3"},
      {"var o = {}; var o.p = 4;", "o.p", "4"},
      {"function f(n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }", "f(15)", "610"},
      {"if (0) { x = '}'; } else { x = 2; }", "x", "2"},
      {"if (1) x = 1; else x = 2;", "x", "1"},
      {"var f = function(a) { return a * 2; };", "f(4)", "8"},
      {"function f() { return 1; }", "f.x = 3", "3"},
      {"var o = {n: 1}; function m() { o = 0; return 2; }", "o.n = m()", "2"},
  };
  check_table(cases, std::size(cases));
}

TEST(ScriptInterpreter, LoopsStopAtTheLimit) {
  const script_case cases[] = {
      {"var i = 0; while (i < 8191) { i = i + 1; }", "i", "8191"},
      {"var i = 0; while (i < 8192) { i = i + 1; }", "i", "error: Error LOOP_ERROR at (line: 1, col: 42)"},
      {"var n = 0; for (var i = 0; i < 8191; i++) { n += 2; }", "n", "16382"},
      {"var n = 0; for (var i = 0; i < 8192; i++) n++;", "n",
       "error: Error LOOP_ERROR at (line: 1, col: 46)"},
      {"function f() { var i = 0; while (1) { i++; if (i == 10) { return i; } } }", "f()", "10"},
      {"var i = 0; while (i < 3) i++;", "i", "3"},
  };
  check_table(cases, std::size(cases));
}

TEST(ScriptInterpreter, ErrorsCarryTheirTextsAndPositions) {
  const script_case cases[] = {
      {"u();", "1", "error: Error Expecting 'u' to be a function at (line: 1, col: 1)"},
      {"", "f()", "error: Error Expecting 'f' to be a function at (line: 1, col: 1)"},
      {"f(); function f() {}", "1", "error: Error Expecting 'f' to be a function at (line: 1, col: 1)"},
      {"function f() { return u(); }\nf();", "1",
       "error: Error Expecting 'u' to be a function\n0: f from (line: 2, col: 2) at (line: 2, col: 2)"},
      {"for (;;) {}", "1", "error: Error Got ';' expected EOF at (line: 1, col: 7) at (line: 1, col: 6)"},
      {"(1);", "1", "error: Error Got '(' expected EOF at (line: 1, col: 1) at (line: 1, col: 1)"},
      {"do {} while (0);", "1", "error: Error Got do expected EOF at (line: 1, col: 1) at (line: 1, col: 1)"},
      {"x = 1 x = 2;", "1", "error: Error Got ID expected ';' at (line: 1, col: 7) at (line: 1, col: 5)"},
      {"", "[1, 2, 3].length", "error: Error Got '.' expected ';' at (line: 1, col: 10) at (line: 1, col: 9)"},
      {"", "'abc'.length", "error: Error Got '.' expected ';' at (line: 1, col: 6) at (line: 1, col: 5)"},
      {"", "[1,,2]", "error: Error Got ',' expected EOF at (line: 1, col: 4) at (line: 1, col: 3)"},
      {"", "a * -b", "error: Error Got '-' expected EOF at (line: 1, col: 5) at (line: 1, col: 3)"},
      {"", "!!1", "error: Error Got '!' expected EOF at (line: 1, col: 2) at (line: 1, col: 1)"},
      {"function f(a, b) {}", "f(1, 2, 3)", "error: Error Got INT expected ')' at (line: 1, col: 9) at (line: 1, col: 7)"},
      {"", "1 / 0", "error: Error Division by zero at (line: 1, col: 5)"},
      {"var m = -2147483647 - 1; var n = -1;", "m / n", "error: Error Integer overflow in division at (line: 1, col: 5)"},
      {"var m = -2147483647 - 1; var n = -1;", "m % n", "0"},
      {"", "[] + []", "error: Error Operation '+' not supported on the Array datatype at (line: 1, col: 7)"},
      {"", "1 +", "error: Error Got EOF expected a value at (line: 1, col: 4) at (line: 1, col: 3)"},
      {"x = 1; y = x(); ", "1", "error: Error Expecting 'x' to be a function at (line: 1, col: 12)"},
      {"", "new Nope()", "error: Error Expecting 'Nope' to be a function at (line: 1, col: 3)"},
  };
  check_table(cases, std::size(cases));
}

TEST(ScriptInterpreter, VariablesAssignedBeforeAnErrorStay) {
  script_interpreter in;
  EXPECT_NE(run(in, "a = 1; b = u(); c = 3;", "1").find("error: "), std::string::npos);
  EXPECT_EQ(run(in, "", "a"), "1");
  EXPECT_EQ(run(in, "", "c"), "undefined");
  EXPECT_EQ(in.get_value_text("a").value_or("none"), "1");
  EXPECT_FALSE(in.get_value_text("q.r").has_value());
  EXPECT_TRUE(in.set_value_text("a", "0x20"));
  EXPECT_EQ(run(in, "", "a + 1"), "33");
  EXPECT_FALSE(in.set_value_text("nope", "1"));
}

TEST(ScriptInterpreter, HostileScriptsEndWithAnError) {
  const struct {
    const char* script;
    const char* message_start;
  } cases[] = {
      {"function f() { return f(); } f();", "Error Too many nested calls"},
      {"function f(n) { if (n) { return f(n - 1); } return 0; } f(1000);", "Error Too many nested calls"},
      {"var s = 'xxxxxxxxxxxxxxxx'; while (1) { s = s + s; }", "Error String too long"},
      {"var s = 'x'; while (s.length < 500000) { s = s + s; } var a = []; var i = 0; while (1) { a[i] = s + i; i++; }",
       "Error Script memory limit reached"},
      {"var i = 0; while (1) { var j = 0; while (j < 8000) { j++; } i++; }", "Error Script step limit reached"},
      {"function f(n) { f(n); f(n); } f(1);", "Error Too many nested calls"},
      {"var o = {}; o.prototype = o; o.missing;", nullptr},
  };
  for (const auto& c : cases) {
    script_interpreter in;
    in.cpu_limit_ms = 60000;  // the other limits are under test here
    try {
      in.execute(c.script);
      EXPECT_EQ(c.message_start, nullptr) << c.script;
    } catch (const script_exception& e) {
      ASSERT_NE(c.message_start, nullptr) << e.text.c_str();
      EXPECT_EQ(std::string(e.text.c_str()).rfind(c.message_start, 0), 0u) << e.text.c_str();
    }
  }
  std::string deep(5000, '(');
  deep += "1" + std::string(5000, ')');
  script_interpreter in;
  EXPECT_EQ(run(in, "", deep.c_str()).rfind("error: Error Script nested too deeply", 0), 0u);
  std::string blocks(5000, '{');
  EXPECT_EQ(run(in, blocks.c_str(), "1").rfind("error: Error Script nested too deeply", 0), 0u);
}

// Each turn makes a longer text: whichever limit comes first (the time, or the bytes made, on a
// fast build) ends the script.
TEST(ScriptInterpreter, QuadraticStringBuildingEndsAtALimit) {
  script_interpreter in;
  in.cpu_limit_ms = 50;
  const std::string r = run(in, "var s = ''; var i = 0; while (1) { s = s + 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'; i = 0; }", "1");
  EXPECT_TRUE(r.starts_with("error: Error Script time limit reached") ||
              r.starts_with("error: Error Script memory limit reached"))
      << r;
}

TEST(ScriptInterpreter, ValuesThatReferToEachOtherAreFreedWithTheInterpreter) {
  script_interpreter in;
  in.execute("var a = {}; var b = {p: a}; a.q = b; a.self = a; var c = {}; c.c = c; c = 0;");
  EXPECT_EQ(run(in, "", "a.q.p.self.q == b"), "1");
}

TEST(ScriptInterpreter, TheResultOutlivesTheInterpreter) {
  auto in = std::make_unique<script_interpreter>();
  in->execute("var o = {a: 'x'};");
  script_binding result = in->evaluate_value("o");
  in.reset();
  EXPECT_TRUE(result.value->is_object());
}

}  // namespace
