// Reads a JSON object, changes it and writes it back: the first layer's values on their own.
//
// Nothing has to exist first. var (one value of any kind), property_set (named values, the form a
// JSON object takes) and the JSON reader and writer are plain values: they need no system,
// application or session object, and their library, values (skiplets::values, skiplets-values.pc),
// links no display, drawing or sound library.
//
//   json_edit '{"name": "plinket", "speed": 4}'
#include <cstdio>

#include "object_model/exception/exception.h"
#include "text/string.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"

int main(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : R"({"name": "plinket", "speed": 4, "tags": ["a", "b"]})";

  property_set character;
  const char* cursor = text;
  try {
    json::parse(character, cursor);
  } catch (const parsing_exception& e) {
    // The reason says what was wrong, at which line and column and inside what, e.g.
    //   JSON: unexpected end of text at line 1, column 10, inside an object opened at line 1,
    //   column 1 (premature end)
    // get_message() would put the call stack in front of it (one line per frame: a symbol, and
    // file and line as well when ZELQ_STACK_LINES=1), which is for a developer's log.
    std::fprintf(stderr, "%s\n", e.get_reason().c_str());
    return 1;
  }

  // Members read and change by name; a missing one reads as unset (0, an empty text).
  const ::int64 speed = character["speed"].get_value().int64();
  character["speed"] = speed * 2;
  // A nested object: propset() makes the member an object when it is not one yet.
  character["flight"].propset()["loops"] = true;
  character["flight"].propset()["height"] = 1.5;

  string out;
  json::write(character, out);
  std::printf("%s\n", out.c_str());
  return 0;
}
