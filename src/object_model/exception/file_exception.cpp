// file::exception: construction pieces, copy and message text.
#include "object_model/exception/file_exception.h"

#include <cstdio>
#include <string>

#include "object_model/exception/debug_print.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_nt_status.h"
#include "text/str.h"

namespace file {

namespace {

// Formats twice, first to measure and then to write, so a path of any length fits. Cause 2 with
// error 2 and a.txt gives :file(fileNotFound(2),2,a.txt); a null name leaves the last field empty.
std::string file_tag(int cause, int os_error, const char* file_name) {
  const char* name = file_name != nullptr ? file_name : "";
  const int n = std::snprintf(nullptr, 0, ":file(%s(%d),%d,%s)", exception::cause_name(cause), cause, os_error, name);
  // One extra character makes room for the terminator snprintf writes. A negative count, its
  // failure result, is taken as zero, which ends in an empty tag.
  std::string tag(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(tag.data(), tag.size(), ":file(%s(%d),%d,%s)", exception::cause_name(cause), cause, os_error, name);
  // Drops the place of the terminator, which would otherwise count as part of the text.
  tag.resize(tag.size() - 1);
  return tag;
}

}  // namespace

// The shared parts at the top are initialized here because this is the most derived class. The
// parameters have names of their own so that the assignments in the body reach the members.
exception::exception(quelm::application* app, int cause_value, int os_error_value, const char* file_name)
    : ::object(app),
      ::call_stack(app, cause_value == fileNotFound || cause_value == badPath ? -1 : 3),
      simple_exception(app),
      io_exception(app),
      cause(0),
      os_error(0) {
  print_call_stack = false;
  // Built from the parameters, since cause and os_error are still 0 at this point. The simple and
  // io parts have added theirs, so the description reads :simple:io_exception:file(...).
  append_description(file_tag(cause_value, os_error_value, file_name).c_str());
  cause = cause_value;
  os_error = os_error_value;
  file_path = file_name != nullptr ? file_name : "";
}

// Only the four data members come from the source. The simple and io parts are built as new with a
// null app, so the source's description, with its detailed :file(...) tag, is not carried over.
exception::exception(const exception& source)
    : ::object(),
      ::exception::exception(),
      ::call_stack(nullptr, 3),
      ::exception::base(),
      simple_exception(nullptr),
      io_exception(nullptr),
      cause(source.cause),
      os_error(source.os_error),
      file_path(source.file_path),
      process_text(source.process_text) {
  debug_print("%s", ":file");
}

exception::~exception() = default;

// Changes the three values only. The description keeps the tag from construction, and process_text
// stays as it was until get_error_message next rebuilds it.
void exception::set(int cause_value, int os_error_value, const char* file_name) {
  cause = cause_value;
  os_error = os_error_value;
  file_path = file_name != nullptr ? file_name : "";
}

// The table is indexed by the cause, so its order must match cause_code, and a new cause needs a
// new name here and a higher bound in the check below.
const char* exception::cause_name(int cause_value) {
  static const char* const names[] = {"none",          "generic",        "fileNotFound",     "badPath",
                                      "tooManyOpenFiles", "accessDenied", "invalidFile",      "removeCurrentDir",
                                      "directoryFull", "badSeek",        "hardIO",           "sharingViolation",
                                      "lockViolation", "diskFull",       "endOfFile"};
  return cause_value >= 0 && cause_value <= 14 ? names[cause_value] : "unknown";
}

// Always succeeds and ignores the help context. Though const, it rewrites the mutable
// process_text, so two threads must not call it on one exception at the same time.
bool exception::get_error_message(string& text, uint32*) const {
  // An exception without a path still names something in the message: this fixed identifier text.
  const std::string name = file_path.is_empty() ? "IDS_UNNAMED_FILE" : file_path.c_str();
  process_text.clear();
  if (os_error == 5 || os_error == 32) {
    const std::string path = file_path.c_str();
    const std::size_t slash = path.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // The search gets only the last component, such as a.txt for C:\dir\a.txt, and add_process
    // decides for each hit whether it is noted.
    platform::find_processes_using_file(last.c_str(), [this](DWORD pid, const char* found) { add_process(pid, found); });
    // The heading is put in front only after the search, when it is known whether add_process
    // noted anything.
    process_text = process_text.is_empty() ? string(" Process Using the file Not Found ")
                                           : string(" Process Using the file = ") + process_text;
  }
  // An error number without a known text contributes nothing here, so the message then shows only
  // the cause, the process text and the name.
  const std::string error_text = std::string(get_system_error_message(os_error).c_str()) + process_text.c_str();
  // Cause 2, error 2 and a.txt give "file error number: 2 - The system cannot find the file
  // specified. - file: a.txt". The number shown is the cause, not the system's error.
  const std::string message = "file error number: " + std::to_string(cause) + " - " + error_text + " - file: " + name;
  text = message.c_str();
  return true;
}

namespace {

// Both slash kinds count: C:\dir/a.txt gives a.txt. A path without a slash is returned whole, one
// ending in a slash gives the empty text, and so does null.
std::string last_component(const char* path) {
  const std::string text = path != nullptr ? path : "";
  const std::size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

void exception::add_process(uint32 process_id, const char* found_path) const {
  // Folders are not compared, so a process holding a file of the same name elsewhere is noted as
  // well.
  if (!str::iequals(last_component(found_path), last_component(file_path.c_str()))) return;
  std::string image = platform::process_image_name(process_id);
  // Process 4 is the Windows System process, for which an image name may not be available.
  if (image.empty()) image = process_id == 4 ? "System" : "Unknown Process";
  char number[64];
  // Process 255 is written as 255 ( 0xff ). The longest 32-bit number needs far less than the 64
  // characters.
  std::snprintf(number, sizeof number, "%u ( 0x%x )", process_id, process_id);
  // Entries follow one another in process_text without a separator; get_error_message clears it
  // before each search.
  process_text += string(("PID: " + std::string(number) + " Process Name : " + image).c_str());
}

// Adds nothing and returns the same context, so calls can still be chained.
dump_context& exception::dump(dump_context& context) const { return context; }

}  // namespace file

namespace {

// The system's texts for every code the platform layer's errno mapping gives, and the file
// codes the framework names itself.
string system_error_table_text(int error) {
  // An unlisted number gives the empty text, which get_system_error_message takes as the sign to
  // try the status codes.
  switch (error) {
    case 1: return string("Incorrect function.");
    case 2: return string("The system cannot find the file specified.");
    case 3: return string("The system cannot find the path specified.");
    case 4: return string("The system cannot open the file.");
    case 5: return string("Access is denied.");
    case 6: return string("The handle is invalid.");
    case 8: return string("Not enough memory resources are available to process this command.");
    case 14: return string("Not enough memory resources are available to complete this operation.");
    case 17: return string("The system cannot move the file to a different disk drive.");
    case 30: return string("The system cannot read from the specified device.");
    case 32: return string("The process cannot access the file because it is being used by another process.");
    case 33: return string("The process cannot access the file because another process has locked a portion of the file.");
    case 38: return string("Reached the end of the file.");
    case 50: return string("The request is not supported.");
    case 87: return string("The parameter is incorrect.");
    case 109: return string("The pipe has been ended.");
    case 112: return string("There is not enough space on the disk.");
    case 120: return string("This function is not supported on this system.");
    case 122: return string("The data area passed to a system call is too small.");
    case 123: return string("The filename, directory name, or volume label syntax is incorrect.");
    case 145: return string("The directory is not empty.");
    case 170: return string("The requested resource is in use.");
    case 183: return string("Cannot create a file when that file already exists.");
    case 206: return string("The filename or extension is too long.");
    case 232: return string("The pipe is being closed.");
    case 995: return string("The I/O operation has been aborted because of either a thread exit or an application request.");
    case 998: return string("Invalid access to memory location.");
    case 1460: return string("This operation returned because the timeout period expired.");
    default: return string();
  }
}

}  // namespace

// A code the system's table does not know may be one of the kernel's status codes; a code
// neither knows gives the empty text.
string get_system_error_message(int error) {
  string text = system_error_table_text(error);
  // The table goes first, so a number known to both sources gets the table's wording.
  if (text.has_char()) return text;
  // Status codes with the top bit set arrive as negative ints; the cast restores the unsigned
  // value for the lookup.
  const char* status_text = platform::nt_status_text(static_cast<DWORD>(error));
  return status_text != nullptr ? string(status_text) : string();
}
