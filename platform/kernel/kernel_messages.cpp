// The texts of the error codes the stand-ins set, for FormatMessageA's FORMAT_MESSAGE_FROM_SYSTEM.
#include <algorithm>
#include <iterator>
#include <string>

#include "platform/kernel/kernel_text.h"

namespace {

// Holds a fixed table of error texts and looks codes up in it. system_message returns the stored
// sentence with its line ending, and error_text turns that sentence into a phrase that can stand
// inside a longer message. Both only read constant data, so they need no lock and may be called
// from any thread.
struct message {
  // The search key; a new entry must go in at its place in the order, or the assertion below stops
  // the build.
  DWORD code;
  // A full sentence ending in a full stop and "\r\n", which error_text strips again.
  const char* text;
};

// Sorted by code. Written for the causes these stand-ins meet on Linux.
constexpr message messages[] = {
    {0, "The operation completed.\r\n"},
    {1, "The function is not valid here.\r\n"},
    {2, "The file does not exist.\r\n"},
    {3, "The path does not exist.\r\n"},
    {4, "Too many files are open.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is not valid.\r\n"},
    {8, "There is not enough memory.\r\n"},
    {13, "The data are not valid.\r\n"},
    {14, "There is not enough memory.\r\n"},
    {17, "The file cannot be moved to another device.\r\n"},
    {18, "There are no more files.\r\n"},
    {21, "The device is not ready.\r\n"},
    {29, "The device cannot be written.\r\n"},
    {30, "The device cannot be read.\r\n"},
    {31, "The device does not work.\r\n"},
    {32, "Another process has the file open.\r\n"},
    {33, "Another process has locked a part of the file.\r\n"},
    {38, "The end of the file was reached.\r\n"},
    {50, "This is not supported.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "A parameter is not valid.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {112, "The disk is full.\r\n"},
    {120, "This call has no counterpart on this system.\r\n"},
    {122, "The buffer is too small.\r\n"},
    {123, "The name is not valid.\r\n"},
    {126, "The module cannot be found.\r\n"},
    {127, "The procedure cannot be found.\r\n"},
    {145, "The folder is not empty.\r\n"},
    {170, "The resource is in use.\r\n"},
    {183, "The file already exists.\r\n"},
    {193, "The file is not a program.\r\n"},
    {203, "The environment variable is not set.\r\n"},
    {206, "The name is too long.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {234, "More data is available.\r\n"},
    {267, "The name is not a folder.\r\n"},
    {288, "The caller does not own the mutex.\r\n"},
    {298, "The semaphore cannot be raised past its maximum.\r\n"},
    {317, "No text is known for this code.\r\n"},
    {487, "The address is not valid.\r\n"},
    {995, "The operation was aborted.\r\n"},
    {997, "The operation is in progress.\r\n"},
    {998, "The memory cannot be reached.\r\n"},
    {1022, "Too many changes to list: read the folder again.\r\n"},
    {1052, "The service does not take this control.\r\n"},
    {1053, "The service did not answer in time.\r\n"},
    {1056, "The service is already running.\r\n"},
    {1060, "The service does not exist.\r\n"},
    {1062, "The service is not running.\r\n"},
    {1066, "The service ended with an error of its own.\r\n"},
    {1083, "The program does not hold this service.\r\n"},
    {1155, "No program is associated with this file.\r\n"},
    {1168, "Element not found.\r\n"},
    {1223, "The operation was cancelled by the user.\r\n"},
    {1314, "The process does not hold a privilege this needs.\r\n"},
    {1332, "No mapping between account names and security ids was done.\r\n"},
    {1400, "The window handle is not valid.\r\n"},
    {1404, "The hook handle is not valid.\r\n"},
    {1406, "A top-level window cannot be a child window.\r\n"},
    {1407, "The window class does not exist.\r\n"},
    {1410, "The window class already exists.\r\n"},
    {1412, "The window class still has windows.\r\n"},
    {1421, "The control id does not exist.\r\n"},
    {1444, "The thread id is not valid.\r\n"},
    {1460, "The operation timed out.\r\n"},
    {1812, "The program's resource data cannot be read.\r\n"},
    {1813, "The program has no resources of this type.\r\n"},
    {1814, "The program has no resource of this name.\r\n"},
    {1815, "The resource has no variant in this language.\r\n"},
    {1816, "Not enough quota is left.\r\n"},
    {2002, "The window style is not valid.\r\n"},
};
// The binary search in system_message is right only on a sorted table, so the order is checked
// when compiling. Equal codes would pass this check, and the search would then find the first of
// them.
static_assert(std::is_sorted(std::begin(messages), std::end(messages),
                             [](const message& a, const message& b) { return a.code < b.code; }));

}  // namespace

namespace platform {

// Null when the table has no text for the code. The text is a string literal: the caller must not
// free it, and it stays valid for the whole run.
const char* system_message(DWORD code) {
  const auto* end = std::end(messages);
  // Finds the first entry whose code is not below the one asked for, which need not be the same
  // code: 7 lands on the entry for 8.
  const auto* found =
      std::lower_bound(std::begin(messages), end, code, [](const message& m, DWORD c) { return m.code < c; });
  // The end is tested first, because a code above the last entry leaves nothing to read.
  return found != end && found->code == code ? found->text : nullptr;
}

// Code 2 gives "the file does not exist (error 2)" and code 7, which has no entry, gives "error
// 7". The first letter is lowered only when a small letter follows it, so code 87 stays "A
// parameter is not valid (error 87)".
std::string error_text(DWORD code) {
  const char* text = system_message(code);
  if (text == nullptr) return "error " + std::to_string(code);
  // Works on a copy, as the table's text is constant and is also given out by system_message.
  std::string out = text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  // A sentence read as a part of another: "the file does not exist".
  if (out.size() > 1 && out[0] >= 'A' && out[0] <= 'Z' && out[1] >= 'a' && out[1] <= 'z') out[0] += 'a' - 'A';
  // The number is kept beside the text because different codes can share one sentence, as 8 and 14
  // do.
  return out + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
