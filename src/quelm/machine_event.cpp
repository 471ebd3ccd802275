// The machine-event record on disk and its command document.
#include "quelm/machine_event.h"

#include <chrono>
#include <thread>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/listing.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "xml/document.h"
#include "xml/node.h"

namespace quelm {

namespace {

// Keeps a small binary record through which programs pass commands, and gives it a locked append
// and a handle-once check. The file helper closes its handle on every exit and repeats partial
// reads and writes until the count is met. machine_event_read and machine_event_write convert
// between record and struct; command reads, appends and writes back under the event's mutex, and
// check takes the same mutex to hand a signalled record to a handler and then clear it.
class event_file {
public:
  explicit event_file(HANDLE handle) : m_handle(handle) {}
  ~event_file() {
    if (is_open()) CloseHandle(m_handle);
  }
  event_file(const event_file&) = delete;
  event_file& operator=(const event_file&) = delete;
  bool is_open() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  bool read_exact(void* data, DWORD count) {
    auto* at = static_cast<char*>(data);
    while (count > 0) {
      DWORD got = 0;
      if (!ReadFile(m_handle, at, count, &got, nullptr) || got == 0) return false;
      at += got;
      count -= got;
    }
    return true;
  }
  bool write_all(const void* data, DWORD count) {
    const auto* at = static_cast<const char*>(data);
    while (count > 0) {
      DWORD put = 0;
      if (!WriteFile(m_handle, at, count, &put, nullptr) || put == 0) return false;
      at += put;
      count -= put;
    }
    return true;
  }
  // A failed query answers 0, which machine_event_read treats as a file too short to hold text.
  uint64 size() const {
    LARGE_INTEGER value{};
    return GetFileSizeEx(m_handle, &value) ? static_cast<uint64>(value.QuadPart) : 0;
  }

private:
  HANDLE m_handle;
};

}  // namespace

file::path machine_event_path() { return dir::zelq_roaming_app() / "machine/event/machine_event.bin"; }

bool machine_event_read(machine_event_data& data, const file::path& path) {
  // Cleared before the open, so no failure below can leave values of an earlier read in the
  // caller's struct.
  data = machine_event_data{};
  // A share mode of 0 keeps others from opening the file while this handle lives; if someone else
  // has it open, this open fails and the read answers false.
  event_file file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return false;
  const uint64 size = file.size();
  std::uint8_t flags[2] = {0, 0};
  if (!file.read_exact(flags, 2)) return true;
  data.signalled = flags[0];
  data.reserved = flags[1];
  std::uint8_t length_bytes[4] = {0, 0, 0, 0};
  if (!file.read_exact(length_bytes, 4)) return true;
  // Built byte by byte so the result does not depend on the machine's byte order: 05 01 00 00
  // gives 5 + 256 = 261.
  const uint32 length = static_cast<uint32>(length_bytes[0]) | static_cast<uint32>(length_bytes[1]) << 8 |
                        static_cast<uint32>(length_bytes[2]) << 16 | static_cast<uint32>(length_bytes[3]) << 24;
  // The 6 is the header's size. Testing size < 6 first keeps the unsigned subtraction from
  // wrapping; a 20-byte file allows a length of at most 14. The check also bounds the allocation
  // that follows.
  if (length == 0 || size < 6 || length > size - 6) return true;
  std::vector<char> text(length);
  // In chunks of at most 1024 bytes, exactly `length` in all.
  for (uint32 done = 0; done < length;) {
    const DWORD chunk = length - done < 1024 ? length - done : 1024;
    if (!file.read_exact(text.data() + done, chunk)) return true;
    done += chunk;
  }
  // The string is built from a bare pointer, so without a final zero it would read past the
  // buffer.
  if (text.back() != 0) return true;
  data.text = string(text.data());
  return true;
}

bool machine_event_write(const machine_event_data& data, const file::path& path) {
  if (!dir::create_folders(path.folder())) return false;
  event_file file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return false;
  // The terminator is counted: "abc" stores 4, while an empty text stores 0 and writes nothing
  // after the header.
  const uint32 length = data.text.is_empty() ? 0 : static_cast<uint32>(data.text.get_length()) + 1;
  const std::uint8_t header[6] = {data.signalled, data.reserved, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  if (!file.write_all(header, 6)) return false;
  for (uint32 done = 0; done < length;) {
    const DWORD chunk = length - done < 1024 ? length - done : 1024;
    if (!file.write_all(data.text.c_str() + done, chunk)) return false;
    done += chunk;
  }
  return true;
}

bool machine_event::read(machine_event_data& data) { return machine_event_read(data, m_path); }
bool machine_event::write(const machine_event_data& data) { return machine_event_write(data, m_path); }

bool machine_event::command(application* app, xml::node* node) {
  // Held over the read, the append and the write, so two threads using this object cannot lose
  // each other's command. read and write take no lock themselves, which is why they can be called
  // here.
  const std::lock_guard<std::mutex> hold(m_mutex);
  machine_event_data data;
  read(data);
  smart_pointer<xml::document> document(adopt_new(new xml::document(app)));
  if (!data.text.is_empty()) document->load(data.text);
  xml::node* root = document->get_root();
  string name;
  root->get_name(name);
  if (name.is_empty()) root->set_name("command");
  if (node != nullptr) root->add_copy(node);
  // The whole document is written out again, so commands already waiting in the record are kept
  // along with the new one, as is the reserved byte.
  data.text = root->get_xml();
  data.signalled = 1;
  const bool written = write(data);
  if (settle_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  return written;
}

machine_event_central::machine_event_central(application* app, file::path path)
    : object(app), ::thread(app), m_machine_event(std::move(path)) {}

machine_event_central::~machine_event_central() = default;

bool machine_event_central::begin() {
  m_started = true;
  return true;
}

bool machine_event_central::check(const std::function<void(const machine_event_data&)>& handler) {
  // Stays locked while the handler runs. The mutex is not recursive, so a handler must not call
  // command or check on this same event.
  const std::lock_guard<std::mutex> hold(m_machine_event.m_mutex);
  machine_event_data data;
  m_machine_event.read(data);
  if (data.signalled == 0) return false;
  // The flag is cleared however the handler ends: an event that stops one start never blocks the
  // next one.
  struct clear_on_exit {
    machine_event& event;
    std::uint8_t reserved;
    ~clear_on_exit() {
      machine_event_data cleared;
      // Only the reserved byte is carried over; the command text is dropped with the flag, so
      // handled commands are not seen again.
      cleared.reserved = reserved;
      event.write(cleared);
    }
  } clear{m_machine_event, data.reserved};
  // The guard above is destroyed before the lock, so the cleared record is written while the mutex
  // is still held. A null handler still consumes the event.
  if (handler) handler(data);
  return true;
}

bool machine_event_central::check() {
  application* owner = get_app();
  return check([owner](const machine_event_data& data) {
    if (owner != nullptr) owner->on_machine_event(data);
  });
}

void application::on_machine_event(const machine_event_data&) { throw todo(this); }

}  // namespace quelm
