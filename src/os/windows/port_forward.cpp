// The port-forwarding engine's workers and change poll.
#include "os/windows/port_forward.h"

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/upnp/upnp.h"
#include "platform/user/user.h"
#include "text/str.h"

namespace windows {
namespace {

// Runs router port-mapping work on background threads and reports to a window by posted messages.
// A request goes through start, which marks its kind as running and begins the thread; the worker
// posts progress codes, stores what it found under m_lock, and ends with finish, which posts the
// result and frees the kind for the next request. One request of each kind can run at a time, and
// different kinds can overlap. Listening uses a separate thread that compares the router's address
// and mapping count from round to round and calls the callbacks when they differ.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr int32 kWorkerPriority = 49;

// Leading decimal digits, as the framework's integer conversion reads a port text: none gives 0.
long leading_number(const string& text) {
  // The bound stops the loop after six digits, so the value cannot overflow: 1234567 gives 123456.
  // Nothing is skipped in front, so a leading blank or sign gives 0, while "80x" gives 80.
  long value = 0;
  for (const char* p = text.c_str(); *p >= '0' && *p <= '9' && value < 100000; ++p) value = value * 10 + (*p - '0');
  return value;
}

bool is_yes(const string& text) {
  return text.get_length() == 3 && str::iequals(text.c_str(), "yes");
}

platform::upnp::static_port_mapping to_mapping(const ::net::port_forward::port_map& record) {
  platform::upnp::static_port_mapping m;
  m.external_port = leading_number(record.external_port);
  m.internal_port = leading_number(record.internal_port);
  m.protocol = record.protocol.c_str();
  m.internal_client = record.internal_client.c_str();
  m.enabled = is_yes(record.enabled);
  m.description = record.description.c_str();
  return m;
}

string yes_no(bool value) { return value ? "Yes" : "No"; }

// With "services" as the last text, a count of 3 gives "Yes: 3 services"; zero and one use their
// fixed texts, and a negative count is treated as zero.
string counted(int n, const char* none, const char* one, const char* many) {
  if (n <= 0) return none;
  if (n == 1) return one;
  return string(("Yes: " + std::to_string(n) + " " + many).c_str());
}

}  // namespace

port_forward::port_forward(quelm::application* app) : object(app), ::net::port_forward(app) {}

port_forward::~port_forward() {
  // Workers use the engine's members to their end: the engine waits for them.
  while (is_any_thread_running()) Sleep(5);
  // Stopping ends the poll thread before the callbacks go. The delete after it matters when a
  // failed listen_for_changes left its callbacks behind; after a stop the pointer is already null.
  if (m_listening) stop_listening_for_changes();
  delete m_callbacks;
}

// False means the kind is still busy, the window is not valid, or the thread did not begin; no
// message is posted in these cases.
bool port_forward::start(worker kind, HWND window, thread_procedure procedure) {
  if (m_running[kind] || window == nullptr || !IsWindow(window)) return false;
  // The window and the running mark are set before the thread begins: the worker posts to the
  // window at once, and a quick worker could clear the mark before a later assignment set it again
  // for good.
  m_windows[kind] = window;
  m_running[kind] = true;
  m_threads[kind] = begin_thread(get_app(), procedure, this, kWorkerPriority);
  if (!m_threads[kind]) m_running[kind] = false;
  // A fast worker may already have finished and cleared its mark, so the thread pointer also
  // counts as a successful start.
  return m_running[kind] || m_threads[kind];
}

void port_forward::post(worker kind, WPARAM code, LPARAM value) { PostMessageA(m_windows[kind], message, code, value); }

// The order matters. The result needs the window, so it is posted first, and the mark is cleared
// last, because from then on start may reuse the slot and the destructor may go ahead. A worker
// must not touch the engine after this call.
void port_forward::finish(worker kind, WPARAM done_code, bool ok) {
  post(kind, done_code, ok ? kOk : kFail);
  m_windows[kind] = nullptr;
  m_running[kind] = false;
}

bool port_forward::get_mappings_using_thread(HWND window) { return start(w_mappings, window, &run_mappings); }
bool port_forward::get_device_info_using_thread(HWND window) { return start(w_devices, window, &run_devices); }

bool port_forward::add_mapping_using_thread(const port_map& record, HWND window) {
  // Checked before the record is stored, because a running worker reads m_add without a lock. The
  // check in start would come too late to protect it. The delete and edit requests follow the same
  // rule.
  if (m_running[w_add]) return false;
  m_add = record;
  return start(w_add, window, &run_add);
}

bool port_forward::delete_mapping_using_thread(const port_map& record, HWND window) {
  if (m_running[w_delete]) return false;
  m_delete = record;
  return start(w_delete, window, &run_delete);
}

bool port_forward::edit_mapping_using_thread(const port_map& old_record, const port_map& new_record, HWND window) {
  if (m_running[w_edit]) return false;
  m_edit_old = old_record;
  m_edit_new = new_record;
  return start(w_edit, window, &run_edit);
}

smart_pointer_array<port_forward::port_map> port_forward::get_port_maps() {
  // Workers change the list under the same lock. A call made while a retrieval is running can
  // still see a partly filled list, as the worker releases the lock between records; mappings_done
  // marks the end.
  critical_section_lock hold(&m_lock);
  smart_pointer_array<port_map> copy;
  copy = m_port_maps;
  return copy;
}

smart_pointer_array<port_forward::device> port_forward::get_devices() {
  critical_section_lock hold(&m_lock);
  smart_pointer_array<device> copy;
  copy = m_devices;
  return copy;
}

bool port_forward::is_any_thread_running() {
  for (const auto& running : m_running)
    if (running) return true;
  return false;
}

uint32 port_forward::run_mappings(void* p) {
  auto* self = static_cast<port_forward*>(p);
  set_thread_name(GetCurrentThreadId(), "PortRtrv");
  self->post(w_mappings, mappings_progress, 0);
  platform::upnp::port_mapping_collection collection;
  std::vector<platform::upnp::static_port_mapping> found;
  bool ok = collection.open() == kOk;
  self->post(w_mappings, mappings_progress, 1);
  ok = ok && collection.list(found) == kOk;
  self->post(w_mappings, mappings_progress, 2);
  const long n = found.empty() ? 4 : static_cast<long>(found.size());
  self->post(w_mappings, mappings_progress, 3);
  if (ok) {
    {
      // Reached only when the listing worked, so a failed retrieval keeps the records of the
      // previous one.
      critical_section_lock hold(&self->m_lock);
      self->m_port_maps.remove_all();
    }
    long steps = 0;
    // The loop makes one pass more than there are mappings: the last adds no record and only posts
    // progress. An empty list therefore still posts once.
    for (std::size_t i = 0;; ++i) {
      steps += 7;
      if (i < found.size()) {
        const auto& m = found[i];
        auto* record = adopt_new(new port_map);
        record->external_ip_address = m.external_ip_address.c_str();
        record->external_port = std::to_string(m.external_port).c_str();
        record->internal_port = std::to_string(m.internal_port).c_str();
        record->protocol = m.protocol.c_str();
        record->internal_client = m.internal_client.c_str();
        record->enabled = yes_no(m.enabled);
        record->description = m.description.c_str();
        // Taken only after the record is filled, so a reader never meets a half-filled one, and
        // the lock is held just for the add.
        critical_section_lock hold(&self->m_lock);
        self->m_port_maps.add(record);
      }
      self->post(w_mappings, mappings_progress, 3 + steps / n);
      if (i >= found.size()) break;
    }
  }
  self->finish(w_mappings, mappings_done, ok);
  return 0;
}

uint32 port_forward::run_devices(void* p) {
  auto* self = static_cast<port_forward*>(p);
  set_thread_name(GetCurrentThreadId(), "DevInfo");
  self->post(w_devices, devices_progress, 0);
  self->post(w_devices, devices_progress, 1);
  std::vector<platform::upnp::device_description> found;
  const bool ok =
      platform::upnp::find_devices_by_type("urn:schemas-upnp-org:device:InternetGatewayDevice:1", found) == kOk;
  self->post(w_devices, devices_progress, 5);
  {
    // Unlike the mappings, the old devices are dropped whether or not the search succeeded.
    critical_section_lock hold(&self->m_lock);
    self->m_devices.remove_all();
  }
  for (const auto& d : found) {
    self->post(w_devices, devices_progress, 6);
    // Held until the end of this pass, because the record joins the list before its fields are
    // filled. Posting under the lock does not block, as PostMessageA does not wait for the window
    // to handle the message.
    critical_section_lock hold(&self->m_lock);
    auto* record = adopt_new(new device);
    self->m_devices.add(record);
    // The texts are matched to the members in targets by position alone, so a field added or moved
    // here needs the same change there, and both array sizes and the loop bound must agree.
    const string fields[19] = {
        counted(d.children, "No: Zero children", "Yes: One child", "children"),
        d.description.c_str(),
        d.friendly_name.c_str(),
        yes_no(d.children > 0),
        d.icon_url.c_str(),
        yes_no(d.is_root_device),
        d.manufacturer_name.c_str(),
        d.manufacturer_url.c_str(),
        d.model_name.c_str(),
        d.model_number.c_str(),
        d.model_url.c_str(),
        d.is_root_device ? "This is a topmost device" : d.parent_friendly_name.c_str(),
        d.presentation_url.c_str(),
        d.is_root_device ? "This is a topmost device" : d.root_friendly_name.c_str(),
        d.serial_number.c_str(),
        counted(d.services, "No: Zero services", "Yes: One service", "services"),
        d.device_type.c_str(),
        d.unique_device_name.c_str(),
        d.upc.c_str(),
    };
    string* targets[19] = {&record->children,         &record->description,      &record->friendly_name,
                           &record->has_children,     &record->icon_url,         &record->is_root_device,
                           &record->manufacturer_name, &record->manufacturer_url, &record->model_name,
                           &record->model_number,     &record->model_url,        &record->parent_device,
                           &record->presentation_url, &record->root_device,      &record->serial_number,
                           &record->services,         &record->device_type,      &record->unique_device_name,
                           &record->upc};
    for (int k = 1; k <= 19; ++k) {
      *targets[k - 1] = fields[k - 1];
      // Integer division spreads the 19 fields over the values 6 to 10: the first gives 6 + 4 / 19
      // = 6, the fifth 6 + 20 / 19 = 7, and the last 6 + 76 / 19 = 10.
      self->post(w_devices, devices_progress, 6 + 4 * k / 19);
    }
  }
  self->finish(w_devices, devices_done, ok);
  return 0;
}

uint32 port_forward::run_add(void* p) {
  auto* self = static_cast<port_forward*>(p);
  set_thread_name(GetCurrentThreadId(), "AddMap");
  self->post(w_add, add_progress, 0);
  platform::upnp::port_mapping_collection collection;
  bool ok = collection.open() == kOk;
  self->post(w_add, add_progress, 1);
  // A failed open skips the add but not the messages, so the window gets the same sequence either
  // way and learns the outcome from add_done.
  ok = ok && collection.add(to_mapping(self->m_add)) == kOk;
  self->post(w_add, add_progress, 2);
  self->finish(w_add, add_done, ok);
  return 0;
}

uint32 port_forward::run_delete(void* p) {
  auto* self = static_cast<port_forward*>(p);
  set_thread_name(GetCurrentThreadId(), "DelMap");
  self->post(w_delete, delete_progress, 0);
  platform::upnp::port_mapping_collection collection;
  bool ok = collection.open() == kOk;
  self->post(w_delete, delete_progress, 1);
  // A mapping is identified by its external port and protocol; the record's other fields play no
  // part in the removal.
  ok = ok && collection.remove(leading_number(self->m_delete.external_port), self->m_delete.protocol.c_str()) == kOk;
  self->post(w_delete, delete_progress, 2);
  self->finish(w_delete, delete_done, ok);
  return 0;
}

uint32 port_forward::run_edit(void* p) {
  auto* self = static_cast<port_forward*>(p);
  set_thread_name(GetCurrentThreadId(), "EditMap");
  self->post(w_edit, edit_progress, 0);
  platform::upnp::port_mapping_collection collection;
  bool ok = collection.open() == kOk;
  self->post(w_edit, edit_progress, 1);
  const long old_port = leading_number(self->m_edit_old.external_port);
  const std::string old_protocol = self->m_edit_old.protocol.c_str();
  platform::upnp::static_port_mapping found;
  // Only the existence of the old mapping matters here. If it cannot be found, the edit fails
  // before anything on the router is changed.
  ok = ok && collection.item(old_port, old_protocol, found) == kOk;
  self->post(w_edit, edit_progress, 2);
  if (ok) {
    platform::upnp::static_port_mapping edited = to_mapping(self->m_edit_new);
    self->post(w_edit, edit_progress, 4);
    self->post(w_edit, edit_progress, 6);
    self->post(w_edit, edit_progress, 8);
    // A new external port or protocol moves the mapping: the new one is made first, so a refusal
    // leaves the old one in place.
    const bool moved = edited.external_port != old_port || edited.protocol != old_protocol;
    ok = collection.add(edited) == kOk;
    // Without a move the removal has to be skipped, as it would name the very mapping just added.
    // If the removal fails, the edit reports failure although the new mapping has been made.
    if (ok && moved) ok = collection.remove(old_port, old_protocol) == kOk;
    self->post(w_edit, edit_progress, 10);
  }
  self->finish(w_edit, edit_done, ok);
  return 0;
}

// Takes ownership of the callbacks in every case: they are deleted when listening is already on,
// and otherwise kept until a stop, the next start or the destructor. Null is replaced by a plain
// callbacks object.
HRESULT port_forward::listen_for_changes(::net::port_forward_change_callbacks* callbacks) {
  if (m_listening) {
    delete callbacks;
    return kFail;
  }
  // Set before the thread begins because the poll loop tests it first; were it still false, the
  // thread would end at once.
  m_listening = true;
  delete m_callbacks;
  m_callbacks = callbacks != nullptr ? callbacks : new ::net::port_forward_change_callbacks;
  // Set here and not by the thread itself, so that a stop called before the thread has got going
  // still waits for it.
  m_running_poll = true;
  m_poll_thread = begin_thread(get_app(), &run_poll, this, kWorkerPriority);
  if (!m_poll_thread) {
    m_running_poll = false;
    m_listening = false;
    return kFail;
  }
  return kOk;
}

// Clears the flag, waits for the poll thread to leave its loop, and only then deletes the
// callbacks, which that thread's relays point to. It must not be called from within a callback:
// those run on the poll thread, which would then wait for itself.
HRESULT port_forward::stop_listening_for_changes() {
  if (!m_listening) return kFail;
  m_listening = false;
  while (m_running_poll) Sleep(5);
  m_poll_thread.release();
  delete m_callbacks;
  m_callbacks = nullptr;
  return kOk;
}

void port_forward::set_thread_name(uint32 thread_id, const char* name) { platform::set_thread_name(thread_id, name); }

HRESULT port_forward::IDerivedNATExternalIPAddressCallback::NewExternalIPAddress(const char* address) {
  if (m_target != nullptr) m_target->on_external_ip_address_changed(address);
  return kOk;
}

HRESULT port_forward::IDerivedNATNumberOfEntriesCallback::NewNumberOfEntries(int32 count) {
  if (m_target != nullptr) m_target->on_number_of_entries_changed(count);
  return kOk;
}

uint32 port_forward::run_poll(void* p) {
  auto* self = static_cast<port_forward*>(p);
  platform::upnp::port_mapping_collection collection;
  std::string last_address;
  // The value -1 means that no listing has succeeded yet. Until one has, differences are only
  // recorded, so the state found at the start is not announced as a change.
  long last_count = -1;
  bool opened = false;
  set_thread_name(GetCurrentThreadId(), "PortEvt");
  IDerivedNATExternalIPAddressCallback address_callback(self->m_callbacks);
  IDerivedNATNumberOfEntriesCallback entries_callback(self->m_callbacks);
  while (self->m_listening) {
    // Tried again each round until it succeeds, so listening can begin while the router is out of
    // reach.
    if (!opened) opened = collection.open() == kOk;
    if (opened) {
      std::string address;
      std::vector<platform::upnp::static_port_mapping> found;
      if (collection.external_ip_address(address) == kOk) {
        // The address is compared only once a count is known, which keeps the first round from
        // reporting a change from the empty starting text.
        if (last_count >= 0 && address != last_address) address_callback.NewExternalIPAddress(address.c_str());
        last_address = address;
      }
      if (collection.list(found) == kOk) {
        const long count = static_cast<long>(found.size());
        if (last_count >= 0 && count != last_count) entries_callback.NewNumberOfEntries(static_cast<int32>(count));
        last_count = count;
      }
    }
    // Sleeping in slices of 20 ms lets a stop take effect soon instead of after the whole
    // interval, and lets a changed interval apply to the wait already running.
    for (uint32 waited = 0; self->m_listening && waited < self->m_poll_ms; waited += 20) Sleep(20);
  }
  // The stopping thread deletes the callbacks once this is false, so no relay may be called after
  // it.
  self->m_running_poll = false;
  return 0;
}

}  // namespace windows
