// Timer queues under their Windows names: queues of timers whose callbacks run on a worker thread
// per timer, timed on the monotonic clock.
#pragma once

#include "platform/kernel/kernel.h"

using BOOLEAN = BYTE;
using PHANDLE = HANDLE*;
using WAITORTIMERCALLBACK = void (*)(LPVOID parameter, BOOLEAN timer_or_wait_fired);

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr ULONG WT_EXECUTEINIOTHREAD = 0x00000001;
constexpr ULONG WT_EXECUTEINWAITTHREAD = 0x00000004;
constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008;
constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;
constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x00000020;
constexpr ULONG WT_EXECUTEINPERSISTENTTHREAD = 0x00000080;

constexpr DWORD ERROR_IO_PENDING = 997;

// Every timer has its own worker thread, so the thread-choice flags (all but WT_EXECUTEONLYONCE) are
// accepted and change nothing: a slow callback never delays another timer. Ticks of one timer never
// overlap; a periodic timer that falls behind skips the missed ticks instead of bursting. A worker
// whose timer has ended may be given a later timer (its thread-local state, the message queue
// included, carries over), so chaining one-shot timers does not start a thread per tick.
HANDLE CreateTimerQueue();
// A null queue is the process's default queue. The first tick comes after `due_ms`, then every
// `period_ms`; a period of 0 or WT_EXECUTEONLYONCE makes a one-shot timer. The callback gets
// `parameter` and TRUE.
BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE queue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                           DWORD due_ms, DWORD period_ms, ULONG flags);
// Re-times a live timer from now. A one-shot timer that has already fired is not re-armed: FALSE
// with ERROR_INVALID_PARAMETER.
BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG due_ms, ULONG period_ms);
// Cancels the timer; its handle is dead at once. The completion event says what happens to a tick
// in flight:
// - INVALID_HANDLE_VALUE: waits until it has returned, then TRUE. Called from the timer's own tick
//   it cannot wait for itself: it returns at once, FALSE with ERROR_IO_PENDING.
// - null: TRUE when no tick runs, else FALSE with ERROR_IO_PENDING (the tick finishes on its own).
// - an event: set once no tick runs any more; the result is as for null.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completion_event);
// Deletes every timer of the queue with the same completion rule (an event is set once all ticks have
// returned), then the queue. The default queue cannot be deleted.
BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completion_event);
// DeleteTimerQueueEx without a completion event.
BOOL DeleteTimerQueue(HANDLE queue);
