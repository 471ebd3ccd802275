// The Service Control Manager's calls over systemd user units: a service is the unit
// "$XDG_CONFIG_HOME/systemd/user/<name>.service" of the calling user, controlled with
// `systemctl --user` (run with an argument vector, never a shell).
#pragma once

#include <string>

#include "platform/services/services.h"

using SC_HANDLE = struct service_manager_handle_tag*;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;

// The calling user's units; another machine (a non-empty name) or database is refused with
// ERROR_NOT_SUPPORTED.
SC_HANDLE OpenSCManagerA(LPCSTR machine_name, LPCSTR database_name, DWORD access);
// The service whose unit file is there; null with ERROR_SERVICE_DOES_NOT_EXIST otherwise.
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR service_name, DWORD access);
// SERVICE_CONTROL_STOP only (other controls: ERROR_INVALID_SERVICE_CONTROL). The status record is
// filled with the state the user manager reports afterwards. Without a user manager to ask:
// FALSE with ERROR_NOT_SUPPORTED.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// Disables and stops the unit when a user manager runs, then removes its file; the service is
// gone even where no manager runs.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

namespace platform {
// Where the unit of a service of that name lives (whether or not it is there): characters other
// than letters, digits, '-', '_' and a '.' after the first character become '_'.
std::string service_unit_path(const char* name);
// Whether `systemctl --user` reaches a running user manager.
bool user_service_manager_running();
}  // namespace platform
