// The inter-process channel: a receiving end owns a hidden message-only window named by its
// channel key, a sending end finds that window and sends it texts, data and values; a two-way
// channel pairs both on "<name>-a" and "<name>-b".
#pragma once

#include <memory>

#include "object_model/object.h"
#include "text/string.h"

using HWND = struct window_handle_tag*;
class launcher;

namespace quelm {
namespace ipc {

// Window message of a value message, and the data word that marks a text.
inline constexpr uint32 message_values = 1124;  // WM_USER + 100
inline constexpr uint64 copy_data_text = 0x80000000u;
inline constexpr const char* rx_window_class = "small_ipc_rx_channel_message_queue_class";

class base : virtual public object {
public:
  base();
  ~base() override;

  // True when the handle names an existing window.
  virtual bool is_open();
  // Destroys the window (when there is one) and clears the handle; always true.
  virtual bool close();

  HWND m_window = nullptr;
  string m_key;
  // Whether the window is this end's own (a receiving end's), to be destroyed with it.
  bool m_owns_window = false;
};

class tx : virtual public base {
public:
  tx() = default;

  // Finds the receiver's window by its key (starting the program through the launcher while it is
  // missing). False only when the launcher ran out of starts; without a launcher a receiver that
  // cannot be found leaves the key set and no window (is_open false, sends fail).
  bool open(const char* key, launcher* starter = nullptr);
  // Forgets the window and the key; true.
  bool reset();
  // A text message; time-out in milliseconds, -1 for the longest wait below. False when there is
  // no window or the receiver did not take it (gone, or not in time): a receiver that hangs never
  // holds its sender for good.
  bool send(const char* text, int32 timeout_ms = -1);
  bool send(const string& text, int32 timeout_ms = -1) { return send(text.c_str(), timeout_ms); }
  // A data message (code 0x80000000 is kept for texts); the time-out as for texts.
  bool send_data(uint64 code, const void* data, int32 length, int32 timeout_ms = -1);

  // Tries per pass while looking for the window (one second apart).
  int32 m_find_tries = 23;
  // How long a text send without a time-out of its own waits for the receiver.
  int32 m_longest_wait_ms = 60000;
};

class rx : virtual public base {
public:
  class receiver {
  public:
    virtual ~receiver() = default;
    virtual void on_receive_data(rx* end, uint64 code, const void* data, int64 length);
    virtual void on_receive_text(rx* end, const string& text);
    virtual void on_receive_values(rx* end, int64 first, int64 second);
  };

  rx();
  ~rx() override;

  // Creates the receiving window named by the key on the calling thread (whose message loop must
  // run for anything to arrive); false when it cannot be created.
  bool create(const char* key);
  bool close() override;

  virtual void on_receive_data(uint64 code, const void* data, int64 length);
  // Texts starting with "synch_" (any letter case) are handled at once, inside the window
  // procedure, so the sender waits for them; every other text goes to a handler thread of the end
  // (at most four at once; while many are waiting a text is handled at once instead, so a flood
  // slows its sender rather than piling up threads).
  virtual void on_receive_text(const string& text);
  virtual void on_receive_values(int64 first, int64 second);
  virtual bool on_idle();

  // Not owned; null drops every message.
  receiver* m_receiver = nullptr;

  struct handler_pool;

private:
  std::shared_ptr<handler_pool> m_pool;
};

class ipc : virtual public tx, virtual public base, virtual public rx::receiver {
public:
  ipc() = default;
  ~ipc() override;

  // Receives on "<name>-a" and sends to "<name>-b"; open_b the other way round.
  bool open_a(const char* name, launcher* starter = nullptr);
  bool open_b(const char* name, launcher* starter = nullptr);
  // Both ends' windows exist: the peer's this end sends to, and its own receiving one.
  bool channel_windows_valid() { return tx::is_open() && m_rx.is_open(); }

  rx m_rx;
  string m_base_name;

private:
  bool open_pair(const char* name, const char* receive_suffix, const char* send_suffix, launcher* starter);
};

}  // namespace ipc
}  // namespace quelm
