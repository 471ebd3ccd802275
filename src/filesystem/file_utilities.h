// Small path and file utilities: resolving against a base, fresh temporary names, appending
// with retries while another process holds the file, standard output, and the truth of a file.
#pragma once

#include "filesystem/path.h"
#include "platform/kernel/win_types.h"

namespace file {

string resolve_path(const string& text, const string& base);
string url_folder(const string& base);
// A fresh file in the private temporary folder: temp/prefix/i/prefix.extension, created
// exclusively (never a name someone else made first); empty when none could be made.
string temp_file_name(const char* prefix, const char* extension);
// Appends the bytes, retrying every 5 ms while another process holds the file exclusively, for
// at most timeout_ms (an unsigned count: -1 waits for ever).
bool append_to_file(const path& file_path, const void* data, int64 length, uint32 timeout_ms);
bool append_to_file(const path& file_path, const string& text, uint32 timeout_ms = 0);
bool write_stdout(const void* data, int64 length);
// Makes the file, with its missing folders, exclusively: false when the name is taken (a file,
// a folder or a link planted there) or cannot be made.
bool create_new_file(const path& file_path);

// What the open-handle search reports into: the file in question and the owners found so far.
struct open_handle_report {
  path file_path;
  string text;
};
// One open handle of a process: when its file's name part is the name part of the file in
// question (letter case aside), "PID: <id> ( 0x<id> ) Process Name : <image name>" is appended
// ("System" for id 4, "Unknown Process" when the name cannot be read). Always 0: go on.
int open_handle_owner(open_handle_report& report, uint32 process_id, const char* handle_file_name);
// Every process whose open descriptors lead to the file in question (this one included; the
// ones we may not read are skipped) is reported through open_handle_owner.
void enum_open_handles(open_handle_report& report);
bool as_bool(const path& file_path);

}  // namespace file
