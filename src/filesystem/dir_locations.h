// The framework's well-known folders as paths: the per-user zelq folders under the roaming and
// common application data, the installation tree and the module folders.
#pragma once

#include "filesystem/path.h"

namespace dir {

// The known folder of the CSIDL (the XDG folder standing for it); empty when there is none.
file::path known_folder(int csidl);
file::path roaming_app_data();
file::path zelq_roaming();
file::path zelq_roaming_system();
file::path zelq_roaming_local();
file::path zelq_roaming_app();
file::path zelq_common_app_data();
file::path zelq_common_system();
file::path local_app_data();
// The private per-user temporary folder (mode 0700).
file::path temp_folder();
bool profile(file::path& folder);
// The account's name (from the account database) as one path component; empty when it has
// none or it is no single component.
file::path user_name_path();
// $PROGRAMFILES(X86) when set, else the per-user data folder (there is no machine-wide install
// tree of ours on this system).
file::path program_files_x86();

file::path executable_folder();
file::path module_file_path(void* module);
file::path dorv_module_folder();
file::path quelm_module_folder();
file::path ozk_module_folder();
file::path quelm_module_path();

file::path install_root();
file::path install_root_parent();
file::path relative_install_root();
file::path roaming_app_install_folder(const string& text);
file::path roaming_app_install_file(const string& folder_text, const string& name);
file::path roaming_app_install_appdata();
file::path profile_install_folder();
file::path profile_install_data();
file::path profile_install_appdata();
file::path install_stage_file(const string& text);
file::path app_install_exe(const string& text);
file::path a_yod_folder(const string& text);
file::path a_yod_exe(const file::path& folder);
file::path zelq_time(const string& platform);
file::path app_exe(const string& platform);
file::path install_log(const string& text);

// The first folder of a ':'-separated list holding the relative name as a file (or as an entry the
// test accepts, when one is given). The one search of folder lists, PATH's included.
using folder_entry_test = bool (*)(const file::path& candidate);
file::path find_in_folders(const string& folders, const string& name, folder_entry_test accept = nullptr);
// Cuts n levels off a path text in place; false (text unchanged) when it has fewer.
bool text_go_up(string& text, int levels);

}  // namespace dir
