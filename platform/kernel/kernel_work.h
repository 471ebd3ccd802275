// Work items of the system thread pool under their Windows name, on threads of our own.
#pragma once

#include "platform/kernel/kernel_thread.h"
#include "platform/kernel/kernel_timer.h"  // WT_EXECUTE* flags

// Runs function(context) on a pool thread; WT_EXECUTELONGFUNCTION items get a thread of their own
// (they may run as long as they like without holding up others), other items share a small pool.
// FALSE (ERROR_NOT_ENOUGH_MEMORY) when no thread can be started; ERROR_INVALID_PARAMETER without a
// function. The function's result is not used.
BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, LPVOID context, ULONG flags);
