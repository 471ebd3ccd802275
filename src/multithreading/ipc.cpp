// The inter-process channel on message-only windows and WM_COPYDATA (platform/user carries them
// between the user's processes over private Unix-domain sockets).
#include "multithreading/ipc.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "multithreading/forking_thread.h"
#include "multithreading/ipc_launcher.h"
#include "multithreading/thread.h"
#include "platform/user/user.h"
#include "text/str.h"

namespace quelm {
namespace ipc {

namespace {

// Carries texts, data blocks and number pairs between processes through windows found by their
// title. A tx looks up the window titled with its key and sends to it with a time limit; an rx
// owns such a window, whose procedure passes each message to the receiver. Ordinary texts are
// queued in a pool shared with a few handler threads, so the sender need not wait for their
// handling. An ipc joins one rx and one tx under a common name, and closing an rx waits for its
// handlers.
constexpr UINT_PTR rx_timer_id = 888888;
constexpr UINT rx_timer_period_ms = 84;
constexpr int max_handler_threads = 4;
constexpr std::size_t max_waiting_texts = 64;

// These texts are handled inside the window procedure, so the sender's call returns only after the
// receiver is done or the time is up.
bool is_synch_text(const string& text) {
  return str::istarts_with(text.view(), "synch_");
}

LRESULT rx_window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  auto* end = reinterpret_cast<rx*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // No end is linked while the window is being created or once close has cut the link; such
  // messages get the default handling.
  if (end == nullptr) return DefWindowProcA(window, message, w_param, l_param);
  if (message == message_values) {
    end->on_receive_values(static_cast<int64>(static_cast<uint64>(w_param)), static_cast<int64>(l_param));
    return 0;
  }
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
    if (copy == nullptr) return 0;
    if (copy->dwData == copy_data_text) {
      // The sender's block is valid only while this message is processed, yet the text may be
      // queued for longer, so it is taken into a string. cbData sets its length, as tx::send
      // passes no terminating zero.
      const string text = copy->cbData > 0 && copy->lpData != nullptr
                              ? string(static_cast<const char*>(copy->lpData), static_cast<strsize>(copy->cbData))
                              : string();
      end->on_receive_text(text);
    } else {
      end->on_receive_data(copy->dwData, copy->lpData, static_cast<int64>(copy->cbData));
    }
    return 0;
  }
  if (message >= 0x8000) {
    end->on_receive_data(message, reinterpret_cast<const void*>(w_param), static_cast<int64>(l_param));
    return 0;
  }
  return DefWindowProcA(window, message, w_param, l_param);
}

bool register_rx_class() {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &rx_window_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
  window_class.lpszClassName = rx_window_class;
  // A second registration in the process fails harmlessly.
  return RegisterClassExA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The result rule of a send: the call's answer, or the error it left.
bool sent_ok(LRESULT answer, bool timed) {
  // Relies on the caller clearing the last error before sending; an old ERROR_TIMEOUT would make a
  // delivered message count as failed.
  if (timed) return answer != 0 && GetLastError() != ERROR_TIMEOUT;
  return GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
}

}  // namespace

// ---- base -------------------------------------------------------------------------------------

base::base() = default;

// Named with its class because a destructor runs after the derived parts are gone.
base::~base() { base::close(); }

// IsWindow also notices that a peer has destroyed its window since open found it.
bool base::is_open() { return m_window != nullptr && IsWindow(m_window) != FALSE; }

bool base::close() {
  // Only a window this end made is destroyed: a sending end's window is its peer's.
  if (m_window != nullptr && m_owns_window) DestroyWindow(m_window);
  m_window = nullptr;
  m_owns_window = false;
  return true;
}

// ---- tx ---------------------------------------------------------------------------------------

bool tx::open(const char* key, launcher* starter) {
  // The sending end never owns the window it names.
  m_window = nullptr;
  m_owns_window = false;
  m_key.clear();
  // The first pass looks once, later passes retry with pauses. A launcher with 2 starts gives 3
  // passes: look, start, retry, start, retry; if the last one fails too, open returns false.
  const int32 passes = starter != nullptr ? starter->m_start_count + 1 : 2;
  HWND found = nullptr;
  for (int32 pass = 0; pass < passes && found == nullptr; ++pass) {
    if (pass == 0) {
      found = FindWindowA(nullptr, key);
    } else {
      for (int32 attempt = 0; attempt < m_find_tries && found == nullptr; ++attempt) {
        found = FindWindowA(nullptr, key);
        if (found != nullptr) break;
        // One attempt pauses 40 times 25 ms, about a second, in slices so that a thread told to
        // stop leaves soon.
        for (int step = 0; step < 40; ++step) {
          if (!thread_get_run()) return false;
          Sleep(25);
        }
      }
    }
    if (found == nullptr && starter != nullptr) {
      if (starter->m_start_count < 1) return false;
      starter->start();
      // The count is lowered in the caller's launcher itself, so a later open with it has fewer
      // starts left.
      --starter->m_start_count;
    }
  }
  // Without a launcher an end whose receiver is not there yet keeps its key: it is open, and
  // its sends fail until a later open finds the window.
  m_key = key != nullptr ? key : "";
  m_window = found;
  return true;
}

bool tx::reset() {
  m_window = nullptr;
  m_key.clear();
  return true;
}

bool tx::send(const char* text, int32 timeout_ms) {
  if (!is_open()) return false;
  const strsize length = text != nullptr ? static_cast<strsize>(std::char_traits<char>::length(text)) : 0;
  COPYDATASTRUCT copy{static_cast<ULONG_PTR>(copy_data_text), static_cast<DWORD>(length),
                      const_cast<char*>(text != nullptr ? text : "")};
  SetLastError(ERROR_SUCCESS);
  // A negative time-out stands for the longest wait of this end, or 0 when none is set.
  if (timeout_ms < 0) timeout_ms = m_longest_wait_ms > 0 ? m_longest_wait_ms : 0;
  DWORD_PTR result = 0;
  const LRESULT answer = SendMessageTimeoutA(m_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK,
                                             static_cast<UINT>(timeout_ms), &result);
  return sent_ok(answer, true);
}

bool tx::send_data(uint64 code, const void* data, int32 length, int32 timeout_ms) {
  // The text code is refused, as the receiving window would take the block for a text.
  if (code == copy_data_text || !is_open()) return false;
  if (length < 0) length = 0;
  COPYDATASTRUCT copy{static_cast<ULONG_PTR>(code), static_cast<DWORD>(length), const_cast<void*>(data)};
  SetLastError(ERROR_SUCCESS);
  // Without a time-out of its own a send waits at most the longest wait, never for ever.
  const UINT wait = static_cast<UINT>(timeout_ms >= 0 ? timeout_ms : (m_longest_wait_ms > 0 ? m_longest_wait_ms : 0));
  DWORD_PTR result = 0;
  // Untimed, a code that is a window message number goes as that message, without the data.
  const bool as_message = timeout_ms < 0 && code >= 0x8000;
  // Code 0x8001 without a time-out arrives as message 0x8001 with both parameters 0; with a
  // time-out of 500 it goes as WM_COPYDATA together with its data.
  const LRESULT answer =
      as_message ? SendMessageTimeoutA(m_window, static_cast<UINT>(code), 0, 0, SMTO_BLOCK, wait, &result)
                 : SendMessageTimeoutA(m_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, wait, &result);
  return sent_ok(answer, true);
}

// ---- rx ---------------------------------------------------------------------------------------

struct rx::handler_pool {
  // Guards the queue, the handler count and the closing flag, which must be read and changed
  // together.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<string> waiting;
  // Handler threads running or about to start; close waits on this number.
  int active = 0;
  bool closing = false;
};

namespace {

// The pool whose texts the current thread is handling, which lets close recognise a call from
// inside a handler.
thread_local rx::handler_pool* t_handling_pool = nullptr;

}  // namespace

void rx::receiver::on_receive_data(rx*, uint64, const void*, int64) {}
void rx::receiver::on_receive_text(rx*, const string&) {}
void rx::receiver::on_receive_values(rx*, int64, int64) {}

// The pool is shared so that a handler thread can still release its lock after the rx has gone.
rx::rx() : m_pool(std::make_shared<handler_pool>()) {}

rx::~rx() { rx::close(); }

bool rx::create(const char* key) {
  if (!register_rx_class()) return false;
  HWND window = CreateWindowExA(0, rx_window_class, key, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return false;
  {
    std::lock_guard guard(m_pool->lock);
    // Lets an end that was closed before take texts again.
    m_pool->closing = false;
  }
  SetTimer(window, rx_timer_id, rx_timer_period_ms, nullptr);
  // From here on messages reach this end; those sent during creation found no link.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_window = window;
  m_owns_window = true;
  m_key = key != nullptr ? key : "";
  return true;
}

bool rx::close() {
  if (m_window != nullptr && m_owns_window) {
    // The link is cut first, so messages sent while the window is destroyed no longer reach this
    // end.
    SetWindowLongPtrA(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
  m_window = nullptr;
  m_owns_window = false;
  // Texts not yet handled are dropped; handlers in progress are waited for, as they use this end.
  std::unique_lock guard(m_pool->lock);
  m_pool->closing = true;
  m_pool->waiting.clear();
  // A handler that closes its own end must not wait for itself: with 3 active it waits until 1 is
  // left, any other thread until 0.
  const int own = t_handling_pool == m_pool.get() ? 1 : 0;
  m_pool->changed.wait(guard, [&] { return m_pool->active <= own; });
  return true;
}

void rx::on_receive_data(uint64 code, const void* data, int64 length) {
  if (m_receiver != nullptr) m_receiver->on_receive_data(this, code, data, length);
}

void rx::on_receive_values(int64 first, int64 second) {
  if (m_receiver != nullptr) m_receiver->on_receive_values(this, first, second);
}

bool rx::on_idle() { return false; }

// Texts with the synch prefix go straight to the receiver. Others join the queue, and a handler
// thread is started while fewer than 4 are active; with 64 texts waiting, the new one is handled
// on the calling thread, which holds the sender back.
void rx::on_receive_text(const string& text) {
  if (m_receiver == nullptr) return;
  if (is_synch_text(text)) {
    m_receiver->on_receive_text(this, text);
    return;
  }
  const std::shared_ptr<handler_pool> pool = m_pool;
  bool start_handler = false;
  bool handle_here = false;
  {
    std::lock_guard guard(pool->lock);
    if (pool->closing) return;
    if (pool->waiting.size() < max_waiting_texts) {
      pool->waiting.push_back(text);
      if (pool->active < max_handler_threads) {
        // Counted under the lock before the thread exists, so the limit holds and close cannot
        // miss a handler that is still starting.
        ++pool->active;
        start_handler = true;
      }
    } else {
      handle_here = true;
    }
  }
  if (handle_here) {
    m_receiver->on_receive_text(this, text);
    return;
  }
  // All handlers are busy; one of them takes the text, since each looks at the queue again before
  // it ends.
  if (!start_handler) return;
  rx* end = this;
  auto drain = [pool, end] {
    t_handling_pool = pool.get();
    for (;;) {
      string next;
      {
        std::lock_guard guard(pool->lock);
        // The test for an empty queue and the lowering of the count share one lock. A text added
        // meanwhile is either seen here or finds the lower count and starts a new handler.
        if (pool->waiting.empty() || pool->closing) {
          --pool->active;
          pool->changed.notify_all();
          break;
        }
        next = pool->waiting.front();
        pool->waiting.pop_front();
      }
      // Called without the lock, so a slow receiver does not stop texts from being queued. With
      // several handlers, texts may finish in another order than they came.
      if (end->m_receiver != nullptr) end->m_receiver->on_receive_text(end, next);
    }
    t_handling_pool = nullptr;
  };
  if (!::fork(get_app(), drain)) {
    // No thread to be had: handled here, as a synchronous text would be.
    std::deque<string> left;
    {
      std::lock_guard guard(pool->lock);
      // Gives back the place taken for the thread that did not start; otherwise close would wait
      // for it for ever.
      --pool->active;
      // Taking the whole queue under the lock keeps handlers still running from handling the same
      // texts again.
      left.swap(pool->waiting);
      pool->changed.notify_all();
    }
    for (const string& each : left) m_receiver->on_receive_text(this, each);
  }
}

// ---- ipc --------------------------------------------------------------------------------------

ipc::~ipc() { m_rx.close(); }

bool ipc::open_pair(const char* name, const char* receive_suffix, const char* send_suffix, launcher* starter) {
  m_base_name = name != nullptr ? name : "";
  // Set before the window exists, so the first text to arrive already finds its receiver.
  m_rx.m_receiver = this;
  // A receiving window that is already open is kept, so open can be repeated until the peer is
  // found.
  if (!m_rx.is_open() && !m_rx.create(m_base_name + receive_suffix)) return false;
  return tx::open(m_base_name + send_suffix, starter);
}

// With the name "demo" this side receives on "demo-a" and sends to "demo-b"; the other side must
// use open_b, which swaps the two.
bool ipc::open_a(const char* name, launcher* starter) { return open_pair(name, "-a", "-b", starter); }

bool ipc::open_b(const char* name, launcher* starter) { return open_pair(name, "-b", "-a", starter); }

}  // namespace ipc
}  // namespace quelm
