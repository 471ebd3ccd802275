// Machine events: a small file through which the framework programs of a user signal each other.
// Two flag bytes and a UTF-8 XML document of commands; whoever wants the running programs to act
// appends a command and sets the first flag, and the system reads the record while it starts.
//
// Layout, little-endian, no padding: signalled (1 byte), reserved (1 byte), length (4 bytes,
// counting the text's terminating zero), then the text. Writer and reader use the one location
// below, so what one program writes another reads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "filesystem/path.h"
#include "multithreading/thread.h"
#include "text/string.h"

namespace xml {
class node;
}

namespace quelm {

class application;

struct machine_event_data {
  std::uint8_t signalled = 0;
  std::uint8_t reserved = 0;
  // The command document without its terminating zero; empty when the record has no text.
  string text;
};

// "machine/event/machine_event.bin" in the user's zelq folder.
file::path machine_event_path();

// Reads the record; a missing, locked or unreadable file clears it and answers false. A length
// that runs past the end of the file, or a text that does not end in its zero, leaves the text
// empty (the flags stay as read): a torn or forged length is never trusted.
bool machine_event_read(machine_event_data& data, const file::path& path = machine_event_path());
// Creates the folders and writes the record anew; false (the old file kept) when the folder or
// the file cannot be made.
bool machine_event_write(const machine_event_data& data, const file::path& path = machine_event_path());

class machine_event {
public:
  explicit machine_event(file::path path = machine_event_path()) : m_path(std::move(path)) {}

  // Appends a copy of the node to the record's command document (root "command" when the record
  // had none), sets the signalled flag and writes the record, then pauses `settle_ms` under the
  // lock so that readers see one change at a time.
  bool command(application* app, xml::node* node);
  bool read(machine_event_data& data);
  bool write(const machine_event_data& data);

  std::mutex m_mutex;
  file::path m_path;
  bool m_initialized = true;
  uint32 settle_ms = 484;
};

// The system's owner of the machine event: a thread that only holds the event (its run ends at
// once); the system makes it on its first start and asks it whether a pending event stops the start.
class machine_event_central : virtual public ::thread {
public:
  explicit machine_event_central(application* app = nullptr, file::path path = machine_event_path());
  ~machine_event_central() override;

  int32 run() override { return 0; }
  // Marks the monitor started (once); true.
  bool begin();
  // Under the event's lock: reads the record; when it is signalled, hands it to the handler and
  // clears the flag in the file (also when the handler raises, which then travels on), so one
  // event is handled once and the next start goes on. Answers whether an event was pending.
  bool check(const std::function<void(const machine_event_data&)>& handler);
  // The same with the owning application's machine-event handler.
  bool check();

  machine_event m_machine_event;
  bool m_started = false;
};

}  // namespace quelm
