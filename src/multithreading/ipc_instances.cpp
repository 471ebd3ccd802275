// Calls between instances: module list files under the user's system folder, channel keys by
// application id and process id, and call texts with their arguments in hexadecimal.
#include "multithreading/ipc_instances.h"

#include <string>
#include <string_view>

#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "streams/byte_stream.h"
#include "streams/memory_file.h"
#include "text/parse/number_parse.h"
#include "text/parse/number_text.h"
#include "text/str.h"

namespace quelm {

namespace {

// Lets running processes find one another through a text file of "path|id" lines and call members
// on one another by one-way texts. The constructor lists the process and then opens a receiving
// window whose key carries the application id and process id. A caller reads the ids with
// get_instances, takes a kept sender from get_sender and sends what call_text builds. At the
// receiving end on_receive_text takes that text apart and on_call picks the member to run.
constexpr int32 call_timeout_ms = 584;
// At most this many arguments are read from a peer's call.
constexpr int32 max_call_arguments = 64;

// Splits at "\n", "\r" or "\r\n" and drops empty lines, so "a\r\n\nb" gives "a" and "b". The last
// line counts even without a line end, which register_module relies on because it writes none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Reads the argument list of a peer's call: a count no larger than the bytes could hold (and the
// fixed cap), each value of a kind that carries no address. False on anything else.
bool read_arguments(const std::string& bytes, var_array& arguments) {
  try {
    smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), bytes.size())));
    ::file::byte_istream stream(file.get());
    int32 count = 0;
    stream.read(count);
    if (stream.fail() || count < 0 || count > max_call_arguments || static_cast<std::size_t>(count) > bytes.size()) {
      return false;
    }
    for (int32 i = 0; i < count; ++i) {
      var value;
      stream.read(value);
      // An address made in another process means nothing in this one, so one such value refuses
      // the whole call.
      if (stream.fail() || value.holds_address()) return false;
      arguments.add(value);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ipi::ipi(quelm::application* app, const string& app_id) : object(app), m_app_id(app_id) {
  defer_create_mutex();
  const std::string self = platform::process_executable_path(GetCurrentProcessId());
  register_module(string(self.c_str()), static_cast<int32>(GetCurrentProcessId()));
  // Set before the window exists, because a message that arrives while there is no receiver is
  // dropped. Inside the constructor the virtual key resolves to ipi's own version, not to an
  // override.
  m_rx.m_receiver = this;
  if (!m_rx.create(key(app_id, static_cast<int32>(GetCurrentProcessId())))) throw resource_exception(app);
}

ipi::~ipi() {
  // The window goes first, so no new message is taken in for this object while its maps are
  // emptied.
  m_rx.close();
  m_senders.clear();
  m_start_mutexes.clear();
}

// Both ends must build the same key, since a sender finds the window by it: application "demo"
// with process 42 gives "::zelq::vantorp::brannox::demo:42".
string ipi::key(const string& app_id, int32 process_id) {
  return string("::zelq::vantorp::brannox::") + app_id + ":" + str::from(process_id);
}

string ipi::module_list_path(const string& app_id) {
  const std::string id(app_id.c_str());
  // The id names a file of the folder: nothing that climbs out of it or hides in it.
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) return string();
  const string folder = zelq_roaming_system_folder();
  if (folder.is_empty()) return string();
  return folder + "/config/ipi/" + app_id + ".module_list";
}

bool ipi::register_module(const string& module_path, int32 process_id) {
  const string path = module_list_path(m_app_id);
  if (path.is_empty()) return false;
  std::string text;
  // A failed read does not stop the registration: the first instance of an application has no list
  // to read yet.
  read_whole_file(path, text);
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(text)) {
    bool repeated = false;
    for (const std::string& kept : lines) repeated = repeated || str::iequals(kept, line);
    if (!repeated) lines.push_back(line);
  }
  // The path the system reports for the id wins over module_path, which may come from a peer
  // through on_new_instance. get_instances compares against the same source, so a line written
  // this way matches later.
  std::string executable = platform::process_executable_path(static_cast<DWORD>(process_id));
  if (executable.empty()) executable = module_path.c_str();
  const std::string own = executable + "|" + std::to_string(process_id);
  bool present = false;
  for (const std::string& line : lines) present = present || str::iequals(line, own);
  if (!present) lines.push_back(own);
  std::string joined;
  m_module_list.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += lines[i];
    m_module_list.emplace_back(lines[i].c_str());
  }
  return replace_whole_file(path, joined);
}

std::vector<int32> ipi::get_instances(const string& app_id) {
  std::vector<int32> ids;
  const string path = module_list_path(app_id);
  if (path.is_empty()) return ids;
  std::string text;
  if (!read_whole_file(path, text)) return ids;
  for (const std::string& line : split_lines(text)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::size_t end = bar + 1;
    int64 id = 0;
    // The bound on id stops the loop before int64 could overflow: for "9999999999" the tenth digit
    // takes id past 0x7FFFFFFF, the loop ends there and the check below drops the line.
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && id <= 0x7FFFFFFF) {
      id = id * 10 + (line[end] - '0');
      ++end;
    }
    if (end == bar + 1 || id <= 0 || id > 0x7FFFFFFF) continue;
    // A process id reused by another program is not taken for an instance.
    const std::string executable = platform::process_executable_path(static_cast<DWORD>(id));
    // An ended process has no path to compare, so its line may stay in the file without yielding
    // an id.
    if (!executable.empty() && str::iequals(executable, line.substr(0, bar))) ids.push_back(static_cast<int32>(id));
  }
  return ids;
}

// The sender belongs to m_senders and is returned even when connecting failed; a send on it then
// just reports false. A sender whose window has gone is connected again on the next request.
ipc::tx* ipi::get_sender(const string& app_id, int32 process_id) {
  const string name = app_id + ":" + str::from(process_id);
  smart_pointer<ipc::tx>& sender = m_senders[name];
  if (!sender) sender = adopt_new(new ipc::tx);
  // connect looks up the same entry; references into a std::map survive insertions, so sender
  // still refers to it afterwards.
  if (!sender->is_open()) connect(app_id, process_id);
  return sender.get();
}

bool ipi::connect(const string& app_id, int32 process_id) {
  const string name = app_id + ":" + str::from(process_id);
  smart_pointer<ipc::tx>& sender = m_senders[name];
  if (!sender) sender = adopt_new(new ipc::tx);
  if (sender->is_open()) return true;
  // Without a launcher, open also returns true when no window was found, so only is_open tells
  // whether there is a peer.
  return sender->open(key(app_id, process_id), nullptr) && sender->is_open();
}

string ipi::call_text(const string& object_name, const string& member, const var_array& arguments) {
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr)));
  {
    ::file::byte_ostream stream(file.get());
    // The count goes first and the values follow in order, which is how read_arguments takes them
    // back; the two must change together.
    stream.write(static_cast<int32>(arguments.get_size()));
    for (int i = 0; i < arguments.get_size(); ++i) stream.write(arguments[i]);
  }
  return string("call ") + object_name + "." + member + " : " +
         str::hex_text(file->get_data(), static_cast<strsize>(file->get_size()), true);
}

var ipi::call(const string& app_id, int32 process_id, const string& object_name, const string& member,
              const var_array& arguments) {
  string text;
  try {
    text = call_text(object_name, member, arguments);
  } catch (...) {
    // Arguments that have no binary form are not sent at all.
    return var();
  }
  ipc::tx* sender = get_sender(app_id, process_id);
  // The outcome of the send is dropped, so the unset value returned says nothing about whether the
  // peer took the call.
  if (sender != nullptr) sender->send(text, call_timeout_ms);
  return var();
}

ipi::results ipi::call_all(const string& app_id, const string& object_name, const string& member,
                           const var_array& arguments) {
  results out;
  // Peers are called one after another, so ten that hang can hold this loop for up to 5.84 s in
  // sends alone.
  for (int32 id : get_instances(app_id)) out[id] = call(app_id, id, object_name, member, arguments);
  return out;
}

ipi::results ipi::call_all_with(const string& app_id, const string& object_name, const string& member,
                                const var_array& arguments, const std::vector<int32>& more_ids) {
  results out;
  std::vector<int32> ids = get_instances(app_id);
  // These ids come straight from the caller, without the check of the executable that
  // get_instances makes.
  ids.insert(ids.end(), more_ids.begin(), more_ids.end());
  for (int32 id : ids) out[id] = call(app_id, id, object_name, member, arguments);
  return out;
}

ipi::results ipi::call_apps(const std::vector<string>& app_ids, const string& object_name, const string& member,
                            const var_array& arguments) {
  std::vector<std::pair<string, int32>> targets;
  for (const string& app_id : app_ids) {
    for (int32 id : get_instances(app_id)) {
      bool seen = false;
      // A process id is unique among running processes, so comparing ids alone is enough. If two
      // application ids both yield process 42, it is called once, under the first of them.
      for (const auto& target : targets) seen = seen || target.second == id;
      if (!seen) targets.emplace_back(app_id, id);
    }
  }
  results out;
  for (const auto& target : targets) out[target.second] = call(target.first, target.second, object_name, member, arguments);
  return out;
}

ipi::results ipi::call_all_or_start(bool start_flag, const string& app_id, const string& object_name,
                                    const string& member, const var_array& arguments) {
  if (get_instances(app_id).empty()) {
    if (!start_flag || !start(app_id)) return results();
  }
  // call_all reads the list afresh, so an instance that registered in the meantime gets the call
  // too.
  return call_all(app_id, object_name, member, arguments);
}

bool ipi::start(const string& app_id) {
  smart_pointer<::mutex> start_mutex;
  {
    // The object's mutex covers only the map lookup. The application's own mutex is then held
    // while connecting, so a slow connection to one application does not hold up start for
    // another.
    single_lock guard(get_mutex());
    smart_pointer<::mutex>& slot = m_start_mutexes[app_id];
    if (!slot) slot = adopt_new(new ::mutex(get_app()));
    start_mutex = slot;
  }
  single_lock hold(start_mutex.get());
  const std::vector<int32> ids = get_instances(app_id);
  // There is no installer tool here to start an application that does not run.
  if (ids.empty()) return false;
  return connect(app_id, ids.front());
}

// These texts do not begin with "synch_", so the receiving end normally hands them to its handler
// threads; this code and on_call may then run away from the window's thread, and several calls at
// once.
void ipi::on_receive_text(ipc::rx*, const string& text) {
  const std::string all(text.view());
  if (all.compare(0, 5, "call ") != 0) return;
  const std::string rest = all.substr(5);
  const std::size_t colon = rest.find(':');
  // The shortest target in the form call_text writes is "a.b ", which puts the colon at offset 4.
  // A text without a colon is still accepted, as a call without arguments.
  if (colon != std::string::npos && colon < 4) return;
  const std::string target(str::trim(std::string_view(rest).substr(0, colon), str::line_blanks));
  // The first dot divides the target: "a.b.c" is object "a" and member "b.c".
  const std::size_t dot = target.find('.');
  if (dot == std::string::npos) return;
  var_array arguments;
  if (colon != std::string::npos) {
    // An odd number of digits reads as if a leading 0 stood before them.
    const std::string hex(str::trim(std::string_view(rest).substr(colon + 1), str::line_blanks));
    // Rounds up for an odd digit count: "abc" needs (3 + 1) / 2 = 2 bytes and becomes 0a bc.
    std::string bytes((hex.size() + 1) / 2, '\0');
    if (!hex.empty() && (!str::bytes_from_hex(hex.data(), hex.size(), bytes.data()) || !read_arguments(bytes, arguments)))
      return;
  }
  on_call(string(target.substr(0, dot).c_str()), string(target.substr(dot + 1).c_str()), arguments);
}

void ipi::on_call(const string& object_name, const string& member, const var_array& arguments) {
  // Only the object name "application" is served; another object, or a member not named below, is
  // dropped without a reply to the sender.
  if (object_name != string("application")) return;
  // Calls with fewer arguments than the member takes are ignored.
  if (member == string("on_exclusive_instance_local_conflict")) {
    if (arguments.get_size() < 3) return;
    on_exclusive_instance_local_conflict(arguments[0].get_string(), arguments[1].int32(),
                                         arguments[2].get_string());
  } else if (member == string("on_new_instance")) {
    if (arguments.get_size() < 2) return;
    on_new_instance(arguments[0].get_string(), arguments[1].int32());
  }
}

void ipi::on_new_instance(const string& module_path, int32 process_id) { register_module(module_path, process_id); }

bool ipi::on_exclusive_instance_local_conflict(const string&, int32, const string&) { return false; }

}  // namespace quelm
