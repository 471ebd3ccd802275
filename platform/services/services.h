// Running as a service under the Windows names: the dispatcher, control handlers and status reports.
// The process stands in for its own Service Control Manager as a foreground daemon: SIGTERM and SIGINT
// become SERVICE_CONTROL_STOP and SIGHUP becomes SERVICE_CONTROL_PARAMCHANGE. Opening, stopping and
// removing installed services: service_manager.h.
#pragma once

#include "platform/kernel/kernel.h"

using SERVICE_STATUS_HANDLE = struct service_status_handle_tag*;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;
static_assert(sizeof(SERVICE_STATUS) == 28, "SERVICE_STATUS is seven DWORDs");

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argument_count, LPWSTR* arguments);
using LPSERVICE_MAIN_FUNCTIONA = void (*)(DWORD argument_count, LPSTR* arguments);
using LPHANDLER_FUNCTION = void (*)(DWORD control);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

struct SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};
struct SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

// Service types.
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;

// Current states.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

// Controls accepted.
constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x00000004;
constexpr DWORD SERVICE_ACCEPT_PARAMCHANGE = 0x00000008;

// Control codes.
constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
constexpr DWORD SERVICE_CONTROL_PAUSE = 0x00000002;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 0x00000003;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 0x00000005;
constexpr DWORD SERVICE_CONTROL_PARAMCHANGE = 0x00000006;

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_SERVICE_NOT_IN_EXE = 1083;

// Runs the table's one service: its main function on a thread of its own with one argument, the
// service name (the entry's name, or the executable's file name when that is empty); the calling
// thread becomes the dispatcher that turns the signals above into controls and calls the control
// handler with them. Returns TRUE once the service has reported SERVICE_STOPPED (or its main function
// returned without registering a handler) and its main function has returned; the previous signal
// dispositions are back by then. A stop that comes while the service does not accept one waits until
// it does; other controls it does not accept are dropped. A table of several services is refused with
// ERROR_NOT_SUPPORTED (one process stands for one service here), a second dispatcher with
// ERROR_SERVICE_ALREADY_RUNNING.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);

// Only while a dispatcher runs (else null with ERROR_SERVICE_NOT_IN_EXE). The name is not checked, as
// for an own-process service; registering again replaces the handler and gives the same handle.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR service_name, LPHANDLER_FUNCTION handler);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);

// Records the status (kept for service_status_report); FALSE with ERROR_INVALID_HANDLE for a handle of
// no running dispatcher, ERROR_INVALID_DATA for a state outside 1-7.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

namespace platform {
// The status reports made through SetServiceStatus since the last clear (a new dispatcher clears them).
DWORD service_status_report_count();
// FALSE when there is no report of that index.
BOOL service_status_report(DWORD index, SERVICE_STATUS* status);
void clear_service_status_reports();
// Waits at most `milliseconds` for a report of the state; TRUE when one has been made.
BOOL wait_service_status_report(DWORD state, DWORD milliseconds);
// Hands a control to the running dispatcher as a signal would; FALSE with ERROR_SERVICE_NOT_ACTIVE when
// none runs.
BOOL send_service_control(DWORD control);
}  // namespace platform
