// Listings into records, names and lines; downloads and uploads through a transfer target or a
// local file, with restarts.
#include <cerrno>
#include <cstring>

#include "net/ftp/client_socket.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_types.h"

namespace ftp {

namespace {

constexpr int32 download_line = 581;
constexpr int32 upload_line = 640;

// Every line of the answer, the last one also when no line end follows it.
template <class EACH>
void for_each_line(output_stream& stream, EACH&& each) {
  stream.rewind();
  string line;
  while (stream.read_line(line)) each(line);
  const string rest = stream.rest();
  if (rest.has_char()) each(rest);
}

// Something stands at the path (a folder too: it then fails to open, as before).
bool local_file_exists(const string& path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool client_socket::list_into(command::e_command command, const string& path, bool passive_mode,
                              output_stream& stream) {
  const int64 before = m_receive_limit;
  m_receive_limit = max_listing_size;
  const bool done = execute_data_command(command, path, representation(representation::type_ascii), passive_mode, 0, stream);
  m_receive_limit = before;
  return done;
}

bool client_socket::list(const string& path, smart_pointer_array<file_status>& files) {
  output_stream stream(line_end, "LIST");
  if (!list_into(command::list, path, true, stream)) return false;
  files.remove_all();
  for_each_line(stream, [&](const string& line) {
    smart_pointer<file_status> entry(adopt_new(new file_status()));
    if (file_list_parser.is_set() && file_list_parser->parse(*entry, line)) {
      entry->path = path;
      files.add(entry.get());
    }
  });
  return true;
}

bool client_socket::list_names(const string& path, smart_pointer_array<file_status>& files, bool passive_mode) {
  output_stream stream(line_end, "NLST");
  if (!list_into(command::nlst, path, passive_mode, stream)) return false;
  files.remove_all();
  for_each_line(stream, [&](const string& line) {
    smart_pointer<file_status> entry(adopt_new(new file_status()));
    entry->name = line;
    entry->path = path;
    files.add(entry.get());
  });
  return true;
}

bool client_socket::list_names(const string& path, string_array<>& names, bool passive_mode) {
  output_stream stream(line_end, "NLST");
  if (!list_into(command::nlst, path, passive_mode, stream)) return false;
  names.remove_all();
  for_each_line(stream, [&](const string& line) { names.add(path + line); });
  return true;
}

bool client_socket::list_lines(const string& path, string_array<>& lines, bool passive_mode) {
  output_stream stream(line_end, "LIST");
  if (!list_into(command::list, path, passive_mode, stream)) return false;
  lines.remove_all();
  for_each_line(stream, [&](const string& line) { lines.add(path + line); });
  return true;
}

// SIZE is asked in the transfer's own representation: a server may refuse it in TYPE A, where
// the size on the wire is not the file's (RFC 3659 4), and after a logon or a listing TYPE A is
// what is set.
bool client_socket::remote_size(const string& remote_path, const representation& value, int64& size) {
  size = 0;
  if (set_representation(value) != result::ok) return false;
  if (file_size(remote_path, size) == result::ok) return true;
  size = 0;
  return false;
}

bool client_socket::receive_file(const string& remote_path, itransfer_notification& target, const representation& value) {
  int64 size = 0;
  const bool size_known = remote_size(remote_path, value, size);
  const string name = target.local_name();
  int64 offset = 0;
  if (resume) {
    const int64 local = target.local_size();
    // Only a local part shorter than the remote file, whose size the server told, can be the
    // start of it: anything else is fetched again from the start, and replaces the local bytes
    // only once it is complete.
    if (local > 0 && size_known && local < size) {
      offset = local;
    } else if (local > 0 && !target.start_over()) {
      report_error("The local copy of " + remote_path + " cannot be started over: not downloaded.", source_file,
                   download_line);
      return false;
    }
  }
  notify([&](notification& n) { n.download_starting(remote_path, name, size); });
  bool done = execute_data_command(command::retr, remote_path, value, passive_transfers, offset, target);
  if (!target.end_received(done) && done) {
    report_error("The download of " + remote_path + " could not take the place of " + name + ".", source_file,
                 download_line);
    done = false;
  }
  notify([&](notification& n) { n.download_finished(remote_path, name, size); });
  return done;
}

bool client_socket::send_file(itransfer_notification& target, const string& remote_path, const representation& value) {
  const int64 local = target.local_size();
  int64 remote = 0;
  if (resume) remote_size(remote_path, value, remote);
  // Only a remote file shorter than the local one can be the start of it: anything else is
  // replaced whole.
  if (remote >= local) remote = 0;
  const command::e_command command = remote < 1 ? command::stor : command::appe;
  target.set_start_position(remote);
  const string name = target.local_name();
  notify([&](notification& n) { n.upload_starting(name, remote_path, local); });
  const bool done = execute_data_command(command, remote_path, value, passive_transfers, 0, target);
  notify([&](notification& n) { n.upload_finished(name, remote_path, local); });
  return done;
}

bool client_socket::download_file(const string& remote_path, const string& local_path, const representation& value) {
  ::ftp::file local(get_app());
  // With resume an existing local file is continued in place. Everything else is received into
  // a temporary beside the path, which takes its place only when the download is complete: a
  // failed download leaves the caller's file as it was. With resume and no file before, what
  // arrived stays as the start of a later restart.
  bool opened;
  if (resume && local_file_exists(local_path)) {
    opened = local.open(local_path, ::file::open_write | ::file::open_binary | ::file::open_keep_contents);
  } else {
    opened = local.open_replacement(local_path);
    local.keep_partial(resume);
  }
  if (!opened) {
    report_error(local.last_error(), source_file, download_line);
    return false;
  }
  local.seek(0, ::file::seek_end);
  return receive_file(remote_path, local, value);
}

bool client_socket::upload_file(const string& local_path, const string& remote_path, const representation& value) {
  ::ftp::file local(get_app());
  if (!local.open(local_path, ::file::open_read | ::file::open_binary)) {
    report_error(local.last_error(), source_file, upload_line);
    return false;
  }
  return send_file(local, remote_path, value);
}

}  // namespace ftp
