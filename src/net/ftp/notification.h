// What an FTP client reports while it works: the notification interface with its eleven events,
// the two-way registration between a client's observer array and its notifications (neither side
// keeps the other alive; whichever goes first leaves every partner's list), and the dialogue log.
#pragma once

#include "containers/ref_array.h"
#include "containers/string_array.h"
#include "net/ftp/command.h"
#include "net/ftp/reply.h"
#include "object_model/memory/memory.h"

namespace ftp {

// One side of a registration: the partners of the other kind, by pointer, in the order they came.
// Adding or removing on one side does the same on the other.
template <class SELF, class OTHER>
class observer {
public:
  // False when the partner is listed already (or null).
  bool add(OTHER* other) {
    if (other == nullptr || m_partners.find_first(other) >= 0) return false;
    m_partners.add(other);
    other->add(self());
    return true;
  }
  // False when the partner is not listed.
  bool remove(OTHER* other) {
    if (other == nullptr || m_partners.find_first(other) < 0) return false;
    m_partners.remove(other);
    other->remove(self());
    return true;
  }
  int get_count() const { return m_partners.get_count(); }
  OTHER* element_at(int i) const { return m_partners.get_data()[i]; }
  const ref_array<OTHER>& partners() const { return m_partners; }

protected:
  observer() = default;
  observer(const observer&) = delete;
  observer& operator=(const observer&) = delete;
  ~observer() = default;
  // Called by the destructor of the most derived side, while the object is whole.
  void leave_all_partners() {
    while (m_partners.get_count() > 0) remove(m_partners.get_data()[m_partners.get_count() - 1]);
  }

private:
  SELF* self() { return static_cast<SELF*>(this); }
  ref_array<OTHER> m_partners;
};

class notification;

// A client's list of notifications.
class observer_array : public observer<observer_array, notification> {
public:
  observer_array() = default;
  ~observer_array() { leave_all_partners(); }
};

class notification : public observer<notification, observer_array> {
public:
  notification() = default;
  virtual ~notification() { leave_all_partners(); }

  virtual void error_reported(const string& message, const string& source_file, int32 source_line);
  virtual void receive_started();
  virtual void receive_finished(int64 total);
  virtual void bytes_received(const ::memory& buffer, int32 count);
  virtual void bytes_sent(const ::memory& buffer, int32 count);
  virtual void download_starting(const string& remote_path, const string& local_name, int64 size);
  virtual void upload_starting(const string& local_name, const string& remote_path, int64 size);
  virtual void download_finished(const string& remote_path, const string& local_name, int64 size);
  virtual void upload_finished(const string& local_name, const string& remote_path, int64 size);
  virtual void command_sent(command::e_command command, const string_array<>& arguments);
  virtual void reply_received(const reply& received);
};

// The control dialogue as log lines: "> " commands, "< " replies, errors; a password never
// reaches a line. Kinds: "S" sent, "R" reply, "W" transient refusal (4xx), "N" permanent refusal
// (5xx), "E" error.
class output : virtual public ::object, public notification {
public:
  explicit output(quelm::application* app = nullptr) : ::object(app) {}

  // Where the lines go; nowhere here.
  virtual void write_line(const string& text, const string& kind);

  void error_reported(const string& message, const string& source_file, int32 source_line) override;
  void command_sent(command::e_command command, const string_array<>& arguments) override;
  void reply_received(const reply& received) override;
};

}  // namespace ftp
