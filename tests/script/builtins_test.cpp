// The built-in functions through scripts: texts, numbers, arrays, JSON and the interpreter itself.
#include <gtest/gtest.h>

#include <string>

#include "script/script_interpreter.h"

namespace {

// Each call builds a new interpreter, so variables from one row cannot reach another. An exception
// from either the setup or the expression comes back as text after "error: ", which lets a table
// row expect a failure like any other result.
std::string evaluate_with_builtins(const char* setup, const char* expression) {
  script_interpreter in;
  in.register_builtins();
  try {
    if (*setup != 0) in.execute(setup);
    return in.evaluate(expression).c_str();
  } catch (const script_exception& e) {
    return std::string("error: ") + e.text.c_str();
  }
}

TEST(ScriptBuiltins, TableOfCalls) {
  // Integer.parseInt and the global parseInt differ: '010' gives 8 against 10, 'abc' gives 0
  // against NaN, and 99999999999 is capped at 2147483647 against kept whole. String.fromCharCode
  // keeps the low byte, so 321 - 256 = 65 gives "A".
  const struct {
    // Statements run before the expression; an empty text skips this step. Arrays may have gaps:
    // setting b[0] and b[2] leaves b[1] to join as an empty piece, "1--3". Writing a[1000000000]
    // sets the length to 1000000001, and it is join that refuses such an array.
    const char* setup;
    // Results are compared as text, so a sum can check two values at once: after clone, o.b.c is
    // still 2 and p.b.c is 3, giving 5. In the same way true + false from contains gives 1.
    const char* expression;
    // For the remove row, 100 pushes of i % 3 hold 33 ones. Removing every 1 leaves 67 items, 0 2
    // 0 2 and so on, so the first 2 is at index 1 and the last item, a[66], is 0.
    const char* result;
  } cases[] = {
      {"var s = 'Hello';", "s.substring(1, 3)", "el"},
      {"var s = 'Hello';", "s.substring(3)", "lo"},
      {"var s = 'Hello';", "s.substring(3, 1)", "el"},
      {"var s = 'Hello';", "s.substring(-1, 2)", "He"},
      {"var s = 'Hello';", "s.charAt(9)", ""},
      {"var s = 'Hello';", "s.charAt(1)", "e"},
      {"var s = 'Hello';", "s.charCodeAt(0)", "72"},
      {"var s = 'Hello';", "s.charCodeAt(5)", "NaN"},
      {"var s = 'Hello';", "s.indexOf('l')", "2"},
      {"var s = 'Hello';", "s.indexOf('z')", "-1"},
      {"var s = 'Hello';", "s.indexOf('')", "0"},
      {"var s = 'Hello';", "s.toUpperCase() + s.toLowerCase()", "HELLOhello"},
      {"var s = '\\xE9';", "s.charCodeAt(0)", "233"},
      {"", "String.fromCharCode(233) == '\\xE9'", "true"},
      {"", "String.fromCharCode(321)", "A"},
      {"", "String.fromCharCode(0)", ""},
      {"", "charToInt('A') + charToInt('')", "65"},
      {"", "Integer.parseInt('0x1A')", "26"},
      {"", "Integer.parseInt('010')", "8"},
      {"", "Integer.parseInt('abc')", "0"},
      {"", "Integer.parseInt('  -12x')", "-12"},
      {"", "Integer.parseInt('99999999999')", "2147483647"},
      {"", "Integer.valueOf('A')", "65"},
      {"", "Integer.valueOf('AB')", "0"},
      {"var t = 'a::b';", "t.split('::').join('|')", "a|b"},
      {"var t = 'a,b,,c';", "t.split(',').join('|')", "a|b||c"},
      {"var t = ',a,';", "t.split(',').length", "3"},
      {"var t = '';", "t.split(',').length", "1"},
      {"var t = 'abc';", "t.split('').join('-')", "a-b-c"},
      {"var a = [1, 2, 3];", "a.join('-')", "1-2-3"},
      {"var a = [1, 2, 3];", "a.join()", "1,2,3"},
      {"var a = [1, 2, 3]; a[1] = undefined; a[1] = 2; var b = new Array(); b[0] = 1; b[2] = 3;", "b.join('-')",
       "1--3"},
      {"var a = [1, 2, 3, 2]; a.remove(2);", "a.join(',') + ' ' + a.length", "1,3 2"},
      {"var a = []; for (var i = 0; i < 100; i++) a.push(i % 3); a.remove(1);", "a.length + ' ' + a[0] + a[1] + a[2] + ' ' + a.indexOf(2) + ' ' + a[66]",
       "67 020 1 0"},
      {"var a = [1, 'x', 3];", "a.contains('x') + a.contains(4)", "1"},
      {"var o = {a: 1};", "JSON.stringify(o)", "{ \n  \"a\" : 1\n}"},
      {"var o = {a: 1, b: {c: 2}}; var p = o.clone(); p.b.c = 3;", "o.b.c + p.b.c", "5"},
      {"", "eval('1 + 2; 4')", "4"},
      {"exec('var q = 7;');", "q", "7"},
      {"", "eval('u()')",
       // The nested evaluation empties the call stack, so the outer message has no call line.
       "error: Error Error Expecting 'u' to be a function at (line: 1, col: 1) at (line: 1, col: 11)"},
      {"var a = []; a[1000000000] = 1;", "a.join(',')", "error: Error Array too long to join\n0: join from (line: 1, col: 11) at (line: 1, col: 11)"},
      {"var a = []; a[1e9] = 1;", "a.length", "1000000001"},
      {"var s = 'Hello';", "s.lastIndexOf('l') + ' ' + s.lastIndexOf('l', 2) + ' ' + s.lastIndexOf('z')", "3 2 -1"},
      {"var s = 'Hello';", "s.indexOf('l', 3) + ' ' + s.indexOf('', 9)", "3 5"},
      {"var s = 'Hello';", "s.substr(1, 3) + ' ' + s.substr(-3) + ' ' + s.substr(2)", "ell llo llo"},
      {"", "'  a b \\t'.trim() + '|' + 'a.b.c'.replace('.', '-')", "a b|a-b.c"},
      {"", "[parseInt('0x1A'), parseInt('010'), parseInt('  -12x'), parseInt('abc'), parseInt('ff', 16), parseInt('99999999999')].join(' ')",
       "26 10 -12 NaN 255 99999999999"},
      {"", "parseFloat('3.25abc') + ' ' + parseFloat('x') + ' ' + isNaN('abc') + ' ' + isNaN('12')", "3.25 NaN true false"},
      {"", "[Math.floor(-2.5), Math.ceil(2.1), Math.round(2.5), Math.round(-2.5), Math.abs(-3), Math.min(3, 1, 2), Math.max(3, 1, 2)].join(' ')",
       "-3 3 3 -2 3 1 3"},
      {"", "'a,b,c'.split(',', 2).join('|') + ' ' + 'abc'.split().length", "a|b 1"},
      {"var a = [1, 2]; var n = a.push(3, 4);", "n + ' ' + a.join('-') + ' ' + a.indexOf(3) + ' ' + a.indexOf('3') + ' ' + a.toString()",
       "4 1-2-3-4 2 -1 1,2,3,4"},
  };
  // The message carries setup and expression because many rows share one of them; together they
  // identify the row.
  for (const auto& c : cases) EXPECT_EQ(evaluate_with_builtins(c.setup, c.expression), c.result) << c.setup << " | " << c.expression;
}

TEST(ScriptBuiltins, RandomNumbersStayInTheirRanges) {
  script_interpreter in;
  in.register_builtins();
  // One interpreter serves all rounds, so the draws are successive values from the same instance.
  for (int i = 0; i < 200; ++i) {
    const int v = std::atoi(in.evaluate("Math.randInt(1, 6)").c_str());
    // Both bounds are inclusive. The lower check also catches a result that is not a number, since
    // atoi turns that into 0.
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 6);
    const double d = std::atof(in.evaluate("Math.rand()").c_str());
    EXPECT_GE(d, 0.0);
    EXPECT_LE(d, 1.0);
    // With the bounds reversed, the test asks just that the call returns and its result does not
    // exceed the second argument.
    EXPECT_LE(std::atoi(in.evaluate("Math.randInt(9, 3)").c_str()), 3);
  }
}

TEST(ScriptBuiltins, RegisteringTwiceKeepsTheFirst) {
  script_interpreter in;
  in.register_builtins();
  // A repeated registration must neither throw nor disturb the functions already there; the call
  // below shows they still work.
  in.register_builtins();
  EXPECT_EQ(std::string(in.evaluate("Integer.parseInt('5')").c_str()), "5");
  // A name starting with a digit makes the declaration invalid. It is refused at registration with
  // the same exception type that scripts raise, so a caller outside a script has to catch it too.
  EXPECT_THROW(in.register_native("function 1bad()", nullptr, nullptr), script_exception);
}

}  // namespace
