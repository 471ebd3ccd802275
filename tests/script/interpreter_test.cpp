// The interpreter's dialect: tables of script and result, scopes, loops, errors and their texts.
#include <gtest/gtest.h>

#include <string>

#include "script/script_interpreter.h"

namespace {

// Runs the setup text, then evaluates the expression; the result text or "error: " + the message.
std::string run(script_interpreter& in, const char* setup, const char* expression) {
  try {
    // A null or empty setup is skipped, so a test can ask the same interpreter again and see the
    // variables that earlier calls left in it.
    if (setup != nullptr && *setup != 0) in.execute(setup);
    return in.evaluate(expression).c_str();
  } catch (const script_exception& e) {
    // A failure in the setup and one in the expression come back in the same form, so a table can
    // expect either in its result column. When the setup fails, the expression is not evaluated.
    return std::string("error: ") + e.text.c_str();
  }
}

// One row: the setup runs as a script, then the expression is evaluated in the same interpreter,
// and its whole text must equal the result. The pointers refer to string literals, so rows own
// nothing. None may be null here, since all three are printed or compared as text.
struct script_case {
  const char* setup;
  const char* expression;
  const char* result;
};

// The array reaches this function as a pointer, so the caller passes its length. The loop limit is
// set before any script text runs, and thus holds for setup and expression alike.
void check_table(const script_case* cases, std::size_t count, int32 loop_limit = script_interpreter::SCRIPT_LOOP_LIMIT) {
  for (std::size_t i = 0; i < count; ++i) {
    // A new interpreter for each row keeps the variables of one row from changing the answer of
    // the next; many rows use the same names, such as x, f and o.
    script_interpreter in;
    in.loop_limit = loop_limit;
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The left side is a
    // std::string, so the comparison is of characters and not of pointers.
    EXPECT_EQ(run(in, cases[i].setup, cases[i].expression), cases[i].result)
        << cases[i].setup << " | " << cases[i].expression;
  }
}

// The answers are what node gives for the same expressions.
TEST(ScriptInterpreter, ValuesOperatorsAndPrecedence) {
  // Some rows worked out: 1 | 2 & 3 is 1 | 2, so 3; 1 << 1 + 2 is 1 << 3, so 8; 1 << 33 uses the
  // count modulo 32, so 2; -1 >>> 28 keeps the top four of 32 one bits, so 15; 0x10 + 010 + 09 is
  // 16 + 8 + 9, as 09 is no octal number. In the last row x goes 6, 2, 10, 11, 44, 22. The row 3
  // || x() passes only if the right side is not called, since x does not exist.
  const script_case cases[] = {
      {"", "1 + 2 * 3", "7"},
      {"", "(1 + 2) * 3", "9"},
      {"", "7 / 2", "3.5"},
      {"", "6 / 2.0", "3"},
      {"", "1 + '2'", "12"},
      {"", "'2' + 1", "21"},
      {"", "1 + 1 + 'x'", "2x"},
      {"", "'x' + 1 + 1", "x11"},
      {"", "1 == '1'", "true"},
      {"", "1 === '1'", "false"},
      {"", "null == 0", "false"},
      {"", "NULL == undefined", "true"},
      {"", "null === null", "true"},
      {"", "null", "null"},
      {"", "true + true", "2"},
      {"", "1 < 2 == 1", "true"},
      {"", "'10' > 9", "true"},
      {"", "'10' > '9'", "false"},
      {"", "1 | 2 & 3", "3"},
      {"", "1 || 0 && 0", "1"},
      {"", "(1 || 0) && 0", "0"},
      {"", "1 << 1 + 2", "8"},
      {"", "-8 >> 1", "-4"},
      {"", "-1 >>> 28", "15"},
      {"", "-1 >>> 0", "4294967295"},
      {"", "1 << 33", "2"},
      {"", "2 * -3", "-6"},
      {"", "- -4", "4"},
      {"", "+'3' + 1", "4"},
      {"", "~5", "-6"},
      {"", "!0", "true"},
      {"", "!'0'", "false"},
      {"", "!''", "true"},
      {"", "!undefined", "true"},
      {"", "!null", "true"},
      {"", "!{}", "false"},
      {"", "!!'x'", "true"},
      {"", "'x' ? 'a' : 'b'", "a"},
      {"", "2 && 3", "3"},
      {"", "0.5 && 1", "1"},
      {"", "'a' || 'b'", "a"},
      {"", "0 || 7", "7"},
      {"", "3 || x()", "3"},
      {"", "0x10 + 010 + 09", "33"},
      {"", "2147483647 + 1", "2147483648"},
      {"", "typeof null + typeof 1 + typeof 'a' + typeof undefined + typeof {} + typeof true + typeof nosuch", "objectnumberstringundefinedobjectbooleanundefined"},
      {"", "1; 2; 3", "3"},
      {"", "", "undefined"},
      {"", "{a: 1, 'b c': 2, 3: 4}", ""},
      {"", "[1, 2, 3].length + 'abc'.length + 'abc'[1]", "6b"},
      {"var a = [1, 2, 3];", "a.length", "3"},
      {"var s = 'abc';", "s.length + s[0] + s[3]", "3aundefined"},
      {"var a = new Array(1, 'a');", "a[1] + a.length", "a2"},
      {"var a = [1, 2,];", "a[1.5]", "undefined"},
      {"var a = [1, 2,];", "a[3 / 3]", "2"},
      {"var o = {n: 1, get: function() { return this.n; }};", "o.get()", "1"},
      {"function P(x) { this.x = x; } var p = new P(5);", "p.x", "5"},
      {"var base = {k: 4}; var d = new base();", "d.k", "4"},
      {"var o = {};", "o.a.b", "undefined"},
      {"var i = 1; var j = ++i; var k = i--;", "i + ' ' + j + ' ' + k", "1 2 2"},
      {"var x = 6; x &= 3; x |= 8; x ^= 1; x <<= 2; x >>= 1;", "x", "22"},
  };
  check_table(cases, std::size(cases));
}

// Statements the way PAC files write them: switch with fall-through and default, break and continue,
// var in branches, missing semicolons, and functions used before their statement.
TEST(ScriptInterpreter, StatementsAsTheLanguageHasThem) {
  // Cases compare strictly, so f('1') misses case 1 and gives 'other'. A default in the middle is
  // entered only when no case matches, and then falls through: f(3) gives 'd1' while f(2) gives
  // '2'. In the first loop n adds 0, 1, 3 and 4, so 8, and i stays 5. A continue inside a switch
  // belongs to the loop around it, hence '02'. A line end after return ends the statement, so the
  // 1 below it is not returned. A var in an untaken branch still belongs to the function: f(0)
  // gives undefined, not 'global'.
  const script_case cases[] = {
      {"function f(x) { switch (x) { case 1: return 'one'; case 'a': case 'b': return 'ab'; default: return 'other'; } }",
       "f(1) + f('b') + f('1') + f(2)", "oneabotherother"},
      {"function f(x) { var r = ''; switch (x) { default: r += 'd'; case 1: r += '1'; break; case 2: r += '2'; } return r; }",
       "f(1) + ',' + f(2) + ',' + f(3)", "1,2,d1"},
      {"function f(x) { var r = 0; switch (x) { case 1: r = 1; case 2: r += 2; break; case 3: r = 3; } return r; }",
       "f(1) + ' ' + f(2) + ' ' + f(3) + ' ' + f(4)", "3 2 3 0"},
      {"var n = 0; for (var i = 0; i < 10; i++) { if (i == 2) continue; if (i == 5) break; n += i; }", "n + ' ' + i", "8 5"},
      {"var n = 0; var i = 0; while (true) { i++; if (i > 3) { break; } n += i; }", "n", "6"},
      {"var s = ''; for (var i = 0; i < 3; i++) { switch (i) { case 1: continue; } s += i; }", "s", "02"},
      // A switch read after a break is passed over, and the break still ends the loop.
      {"var n = 0; for (var i = 0; i < 3; i++) { n++; break; switch (1) { case 1: n += 10; } n += 100; }", "n + ' ' + i", "1 0"},
      {"var s = ''; for (var j = 0; j < 4; j++) { s += j; if (j == 2) { break; } switch (j) { default: s += 'd'; } s += 'e'; }",
       "s", "0de1de2"},
      {"var n = 0; for (;;) { if (++n == 4) break; }", "n", "4"},
      {"function f(h) { if (h) { var p = 'set'; } return p; } var p = 'global';", "f(1) + ' ' + f(0)", "set undefined"},
      {"var a = 1\nvar b = a + 1\nfunction f() { return b\n}", "f()", "2"},
      {"function f() {\n  return\n  1;\n}", "f()", "undefined"},
      {"var r = g(2); function g(x) { return x * 3; }", "r", "6"},
      {"let a = 1; const b = 2;", "a + b", "3"},
      {"var s = ''; var t = ['a', 'b', 'c']; for (var i = 0; i < t.length; ++i) s = t[i] + s;", "s", "cba"},
  };
  check_table(cases, std::size(cases));
}

TEST(ScriptInterpreter, FunctionsScopesAndAssignment) {
  // Objects are shared with the function called, while t += 'b' gives only the local name a new
  // text: 'a' and 'ab' join to 'aab'. A parameter without an argument reads the outer name if
  // there is one, so f(1) gives 9 beside var b = 9 and undefined without it. A return at the top
  // level ends the script with x still 1. The '}' inside a string must not close the block that is
  // passed over. In o.n = m() the target is found before m replaces o, and the result is the
  // assigned 2.
  const script_case cases[] = {
      {"function f(a, b) { return a + b; }", "f(1, 2)", "3"},
      {"function f(a, b) { return a + b; }", "f('1', 2)", "12"},
      {"var x = 1; function g() { return x; } function h() { var x = 2; return g(); }", "h()", "1"},
      {"function h() { var x = 2; function g() { return x; } return g(); }", "h()", "2"},
      {"function f() { y = 5; } f();", "y", "5"},
      {"x = 1;", "x++", "1"},
      {"x = 1; x++;", "x", "2"},
      {"x = 1; var s = x << 1;", "x + ':' + s", "1:2"},
      {"x = 5; x += 2; x -= 1;", "x", "6"},
      {"var o = {}; function set(p) { p.v = 1; } set(o);", "o.v", "1"},
      {"var l = []; function add(a, x) { a[a.length] = x; } add(l, 4); add(l, 5);", "l.length + ' ' + l[1]", "2 5"},
      {"var s = 'a'; function change(t) { t += 'b'; return t; } var u = change(s);", "s + u", "aab"},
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

// A function sees the names of the place it was written, also once the call that made it has
// returned, and not those of whoever calls it (as node answers).
TEST(ScriptInterpreter, FunctionsMadeInFunctionsKeepTheirScope) {
  // Each call of mk has its own n: a has run twice in the setup, so a() gives 3 while b() gives 1.
  // The functions made in one loop share a single i, which is 3 when the loop ends, so 3 + 3 is 6.
  // Scopes hold variables and not copies: get() sees x = 2, set after get was made. In outer, y is
  // known throughout mid but its assignment stands after the return, so 'o' + undefined is the
  // answer.
  const script_case cases[] = {
      {"function mk() { var n = 0; return function () { n++; return n; }; } var c = mk(); c();", "c()", "2"},
      {"function mk() { var n = 0; return function () { n++; return n; }; } var a = mk(), b = mk(); a(); a();", "a() + ',' + b()", "3,1"},
      {"var m = (function () { var v = 1; return {get: function () { return v; }, set: function (x) { v = x; }}; })(); m.set(5);",
       "m.get()", "5"},
      {"function add(x) { return function (y) { return x + y; }; } var add2 = add(2);", "add2(3) + ',' + add(10)(1)", "5,11"},
      {"function mk() { var n = 1; return function () { return typeof m + n; }; } function use(f) { var m = 5; return f(); }",
       "use(mk())", "undefined1"},
      {"function f() { var x = 1; var get = function () { return x; }; x = 2; return get(); }", "f()", "2"},
      {"function f() { return g(); function g() { return 'g'; } }", "f()", "g"},
      {"function f() { var a = g; function g() {} return a === g; }", "f()", "true"},
      {"function f() { function fact(n) { return n < 2 ? 1 : n * fact(n - 1); } return fact(5); }", "f() + f()", "240"},
      {"var fs = []; function mkAll() { for (var i = 0; i < 3; i++) fs[i] = function () { return i; }; } mkAll();",
       "fs[0]() + fs[2]()", "6"},
      {"function outer() { var x = 'o'; function mid() { return function () { return x + y; }; var y = 'y'; } return mid()(); }",
       "outer()", "oundefined"},
      {"function f(a) { return a; } f.cache = 1;", "f(2) + f.cache", "3"},
  };
  check_table(cases, std::size(cases));
}

// A function kept in the scope that made it is a ring of references; once nothing else reaches the
// ring it is freed while the interpreter goes on (across asks and inside one loop), not only with
// the interpreter, and a ring still in use keeps its values.
TEST(ScriptInterpreter, ClosureRingsAreFreedOnceNothingReachesThem) {
  script_interpreter in;
  // The scope of mk holds inc and inc holds that scope; likewise m and the scope of ask. Each ask
  // therefore drops rings that counting references alone would not free, while keep holds one ring
  // that must survive.
  in.execute(
      "function mk() { var n = 0; function inc() { n++; return n; } return inc; } var keep = mk();"
      "function ask(h) { function m(x) { return x == 'a'; } var c = mk(); c(); return m(h) + keep(); }");
  // The first 200 asks bring the count to its usual level, so that later growth is measured from
  // there and not from an interpreter that has just started.
  for (int i = 0; i < 200; ++i) in.evaluate("ask('a')");
  const std::size_t settled = in.value_count();
  for (int i = 0; i < 2000; ++i) in.evaluate("ask('a')");
  // If each of the 2000 asks left even one value behind, the count would grow by 2000. The margin
  // of 400 allows for rings dropped but not yet collected.
  EXPECT_LT(in.value_count(), settled + 400);
  // Here all 2000 asks happen within one execute, so the rings must be freed while the script is
  // still running, not just between calls from outside.
  in.execute("for (var i = 0; i < 2000; i++) ask('b');");
  EXPECT_LT(in.value_count(), settled + 400);
  // Each ask calls keep() once: 200 + 2000 + 2000 is 4200, and this call makes it 4201. A lower
  // number would mean that the scope in use was lost or reset.
  EXPECT_EQ(std::string(in.evaluate("keep()").c_str()), "4201");
}

TEST(ScriptInterpreter, LoopsStopAtTheLimit) {
  // With a limit of 8192, a loop of 8191 turns finishes and one that needs 8192 fails. The column
  // told is the end of the loop: the first failing script is 42 characters long, the second 46.
  const script_case cases[] = {
      {"var i = 0; while (i < 8191) { i = i + 1; }", "i", "8191"},
      {"var i = 0; while (i < 8192) { i = i + 1; }", "i", "error: Error LOOP_ERROR at (line: 1, col: 42)"},
      {"var n = 0; for (var i = 0; i < 8191; i++) { n += 2; }", "n", "16382"},
      {"var n = 0; for (var i = 0; i < 8192; i++) n++;", "n",
       "error: Error LOOP_ERROR at (line: 1, col: 46)"},
      {"function f() { var i = 0; while (1) { i++; if (i == 10) { return i; } } }", "f()", "10"},
      {"var i = 0; while (i < 3) i++;", "i", "3"},
  };
  // A short limit keeps the boundary quick to reach; the default one is far longer.
  check_table(cases, std::size(cases), 8192);
}

TEST(ScriptInterpreter, ErrorsCarryTheirTextsAndPositions) {
  const script_case cases[] = {
      {"u();", "1", "error: Error Expecting 'u' to be a function at (line: 1, col: 1)"},
      {"", "f()", "error: Error Expecting 'f' to be a function at (line: 1, col: 1)"},
      {"function f() { return u(); }\nf();", "1",
       "error: Error Expecting 'u' to be a function\n0: f from (line: 2, col: 2) at (line: 2, col: 2)"},
      {"for (;;) {}", "1", "error: Error LOOP_ERROR at (line: 1, col: 11)"},
      {"var a = 1;\ndo {} while (0);", "1", "error: Error The 'do' loop is not supported, at (line: 2, col: 0) at (line: 1, col: 10)"},
      {"x = 1 x = 2;", "1", "error: Error Got ID expected ';' at (line: 1, col: 7) at (line: 1, col: 5)"},
      {"", "[1,,2]", "error: Error Got ',' expected EOF at (line: 1, col: 4) at (line: 1, col: 3)"},
      {"function f(a, b) {}", "f(1, 2, 3)", "error: Error Got INT expected ')' at (line: 1, col: 9) at (line: 1, col: 7)"},
      {"", "1 / 0 + ' ' + -1 % 0", "Infinity NaN"},
      {"var m = -2147483647 - 1; var n = -1;", "m / n + ' ' + m % n", "2147483648 0"},
      {"", "[] + []", ""},
      {"", "1 +", "error: Error Got EOF expected a value at (line: 1, col: 4) at (line: 1, col: 3)"},
      {"x = 1; y = x(); ", "1", "error: Error Expecting 'x' to be a function at (line: 1, col: 12)"},
      {"", "new Nope()", "error: Error Expecting 'Nope' to be a function at (line: 1, col: 3)"},
      // The stack names the place of a call inside a function that is gone when the error is told.
      {"function g() { g = 0;\n  h(); }\nfunction h() { return u(); }\ng();", "1",
       "error: Error Expecting 'u' to be a function\n1: h from (line: 2, col: 4)\n0: g from (line: 4, col: 2) at (line: 4, col: 2)"},
  };
  // The short limit is for the row with the empty endless loop, which ends only by reaching it.
  check_table(cases, std::size(cases), 8192);
}

TEST(ScriptInterpreter, VariablesAssignedBeforeAnErrorStay) {
  script_interpreter in;
  // The statement a = 1 has run when u() fails, and c = 3 is not reached. The lines below check
  // both in the same interpreter: nothing is rolled back and nothing after the error runs.
  EXPECT_NE(run(in, "a = 1; b = u(); c = 3;", "1").find("error: "), std::string::npos);
  EXPECT_EQ(run(in, "", "a"), "1");
  EXPECT_EQ(run(in, "", "c"), "undefined");
  EXPECT_EQ(in.get_value_text("a").value_or("none"), "1");
  // A path whose first name does not exist gives no value rather than an error or an empty text.
  EXPECT_FALSE(in.get_value_text("q.r").has_value());
  EXPECT_TRUE(in.set_value_text("a", "0x20"));
  // The text was taken as the number 32. Kept as a string, the sum would be '0x201'.
  EXPECT_EQ(run(in, "", "a + 1"), "33");
  // Setting from outside changes a variable that exists; it does not make a new one.
  EXPECT_FALSE(in.set_value_text("nope", "1"));
}

TEST(ScriptInterpreter, HostileScriptsEndWithAnError) {
  // Each script runs into one limit, and the message is checked by its beginning because a
  // position or a call stack follows. A null message_start marks a script that must end without an
  // error: a prototype that refers to itself must not make the search for a missing member
  // endless.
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
      {"var n = 0; while (1) { switch (n) { case 0: n = 0; continue; } }", "Error LOOP_ERROR"},
      {"function f() { for (;;) { if (0) break; } } f();", "Error LOOP_ERROR"},
      {"var i = 0; for (;;) { i++; switch (i % 2) { case 0: continue; default: } var j = 0; while (j < 8000) { j++; } }",
       "Error Script step limit reached"},
      // Closures all the way down, and a ring made and dropped on every turn.
      {"function f(n) { var g = function () { return f(n + 1); }; return g(); } f(0);", "Error Too many nested calls"},
      {"var i = 0; while (1) { (function () { var self = function () { return self; }; })(); i++; }", "Error LOOP_ERROR"},
  };
  for (const auto& c : cases) {
    script_interpreter in;
    in.cpu_limit_ms = 60000;  // the other limits are under test here, set short to be reached soon
    in.loop_limit = 8192;
    // Loops of 8000 turns stay below the loop limit of 8192 each, so where they stand inside
    // another loop it is the sum of their steps that ends the script.
    in.step_limit = 100000;
    try {
      in.execute(c.script);
      // Reached only when the script ended normally, which just the row with the null message may
      // do.
      EXPECT_EQ(c.message_start, nullptr) << c.script;
    } catch (const script_exception& e) {
      // ASSERT leaves the test here, because the next line would otherwise search for a null
      // pointer.
      ASSERT_NE(c.message_start, nullptr) << e.text.c_str();
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for a prefix.
      EXPECT_EQ(std::string(e.text.c_str()).rfind(c.message_start, 0), 0u) << e.text.c_str();
    }
  }
  // The brackets are balanced, so the text is correct and depth alone can be the reason for the
  // error.
  std::string deep(5000, '(');
  deep += "1" + std::string(5000, ')');
  script_interpreter in;
  EXPECT_EQ(run(in, "", deep.c_str()).rfind("error: Error Script nested too deeply", 0), 0u);
  // These blocks are never closed. The depth error must come before the reader gets to the end of
  // the text and misses the closing braces.
  std::string blocks(5000, '{');
  EXPECT_EQ(run(in, blocks.c_str(), "1").rfind("error: Error Script nested too deeply", 0), 0u);
  // Every construct is read at load now, so a deep body fails there, not at each call.
  const std::string deep_body = "function f() { " + std::string(50000, '{') + " }";
  EXPECT_EQ(run(in, deep_body.c_str(), "1").rfind("error: Error Script nested too deeply", 0), 0u);
  // No brackets or blocks here: each operator takes the next as its operand, so a chain of them
  // goes deeper without any visible nesting and must be counted too. The space in "typeof " keeps
  // the words apart.
  for (const char* prefix : {"!", "-", "~", "typeof ", "++", "+"}) {
    std::string unary;
    for (int i = 0; i < 100000; ++i) unary += prefix;
    unary += "1";
    EXPECT_EQ(run(in, "", unary.c_str()).rfind("error: Error Script nested too deeply", 0), 0u) << prefix;
  }
  // Open switches nest through their own statement and not through plain blocks, so they need
  // their own check. They are left unclosed as well.
  std::string switches;
  for (int i = 0; i < 5000; ++i) switches += "switch (1) { case 1: ";
  EXPECT_EQ(run(in, switches.c_str(), "1").rfind("error: Error Script nested too deeply", 0), 0u);
  // A statement read once without running is passed over at once the next time, but not where
  // reading it would now go too deep.
  const std::string skipped = "function g(n) { if (n > 0) return g(n - 1); if (0) " + std::string(1700, '{') + "x = 1;" +
                              std::string(1700, '}') + " return 'ok'; }";
  script_interpreter twice;
  // g(0) passes over the untaken block for the first time, and g(1) meets it again one call
  // deeper; both still fit within the depth.
  EXPECT_EQ(run(twice, skipped.c_str(), "g(0) + g(1)"), "okok");
  // The depth of 150 nested calls and that of the 1700 blocks add up. The block alone was fine
  // above, so having passed over it before must not hide that it is too deep from here.
  EXPECT_EQ(run(twice, "", "g(150)").rfind("error: Error Script nested too deeply", 0), 0u);
  // After the failed ask the same block can be passed again, which shows that the depth used by
  // those 150 calls was given back when the error left them.
  EXPECT_EQ(run(twice, "", "g(2)"), "ok");
}

// Each turn makes a longer text: whichever limit comes first (the time, or the bytes made, on a
// fast build) ends the script.
TEST(ScriptInterpreter, QuadraticStringBuildingEndsAtALimit) {
  // The text grows by the same piece each turn and is copied whole each time, so the work grows
  // with the square of the turns: 1000 turns copy about 500 500 pieces. The loop limit stays at
  // its default.
  script_interpreter in;
  in.cpu_limit_ms = 50;
  const std::string r = run(in, "var s = ''; var i = 0; while (1) { s = s + 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'; i = 0; }", "1");
  EXPECT_TRUE(r.starts_with("error: Error Script time limit reached") ||
              r.starts_with("error: Error Script memory limit reached"))
      << r;
}

TEST(ScriptInterpreter, ValuesThatReferToEachOtherAreFreedWithTheInterpreter) {
  script_interpreter in;
  // After c = 0 no name reaches the object that refers to itself, while a and b refer to each
  // other and are still named. Both kinds of ring are present when the interpreter is destroyed at
  // the end of the test.
  in.execute("var a = {}; var b = {p: a}; a.q = b; a.self = a; var c = {}; c.c = c; c = 0;");
  // The path goes a, b, a, a and back to b, and two objects are equal only when they are the same
  // one.
  EXPECT_EQ(run(in, "", "a.q.p.self.q == b"), "true");
}

TEST(ScriptInterpreter, TheResultOutlivesTheInterpreter) {
  // Held by pointer so that it can be destroyed in the middle of the test while the result lives
  // on.
  auto in = std::make_unique<script_interpreter>();
  in->execute("var o = {a: 'x'};");
  script_binding result = in->evaluate_value("o");
  // From here on the result alone must keep the object alive. If it merely pointed into the
  // interpreter, the next line would read freed memory.
  in.reset();
  EXPECT_TRUE(result.value->is_object());
}

}  // namespace
