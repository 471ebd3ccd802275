// Windows command lines: splitting off the program and quoting arguments so that the framework's
// splitter reads them back unchanged (what child processes are started with; no shell ever sees it).
#pragma once

#include "text/string.h"

namespace process {

// The program (the first token: in double quotes, or up to the first space, tab, carriage return
// or line feed, leading white space skipped) and the position in the line where the rest starts
// (after the white space that follows the program).
struct split_line {
  string program;
  strsize rest = 0;
};
split_line split_command_line(const char* command_line);

// One argument as the splitter's rules need it: bare when it has no blank, quote or backslash
// run before a quote; otherwise in double quotes with backslashes and quotes escaped.
string quote_argument(const char* argument);
// The program as the first token: in double quotes. Empty when the path holds a double quote,
// which the first token cannot carry.
string quote_program(const char* program);

// Hands the framework's splitter to the platform layer's CreateProcess (done by every user of it).
void install_command_line_splitter();

}  // namespace process
