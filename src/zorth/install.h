// install::install: the department through which a framework process keeps its own installation
// in order. It asks the installer API for the latest build and for the MD5 sums of the installer's
// files, makes sure "app.install.exe" and its libraries are present and intact, leaves the small
// files that record what is installed, and sends commands to the running boot installer. Every
// network request goes through the framework's HTTP entry point; a failed, late or malformed
// answer is a failure and replaces nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "containers/scalar_source.h"
#include "filesystem/path.h"
#include "quelm/application.h"
#include "zorth/install_trace.h"

class property_set;

namespace install {

class install : virtual public quelm::department, public scalar_source {
public:
  explicit install(quelm::application* app = nullptr);
  ~install() override;

  // ---- stored values ------------------------------------------------------------------------
  bool get_flag() const { return m_flag; }
  void set_flag(bool flag) { m_flag = flag; }
  string get_text() const { return m_text; }
  void set_text(const char* text) { m_text = text != nullptr ? text : ""; }
  string get_version() const { return m_version; }
  string get_platform() const { return m_platform; }
  void set_platform(const char* text) { m_platform = text != nullptr ? text : ""; }

  // ---- builds and digests -------------------------------------------------------------------
  // The latest build of the version, asked again when the cache is older than 15 s.
  virtual string get_latest_build(const char* version);
  // Up to four asks, 184 ms more apart each time; only a 19-character answer counts.
  virtual string query_latest_build(const char* version);
  virtual void update_build();
  virtual string get_build();
  // Whether the file exists and its MD5 equals the server's (32 hexadecimal digits).
  virtual bool check_file(const char* local_path, const char* stage, const char* build);
  virtual bool check_platform_file(const char* local_path, const char* stage, const char* version, const char* build);
  virtual bool check_files(const std::vector<std::string>& full_paths, const std::vector<std::string>& names,
                           std::vector<std::string>& md5s, std::vector<int64>& lengths, const char* build,
                           int attempt);
  // The installer program's path; in the installer's own process its files are verified first
  // (and missing ones copied from the framework's module folder when their digest matches).
  // Empty after eight unanswered checks.
  virtual string ensure_installer(const char* version, const char* build, std::vector<std::string>* md5s = nullptr,
                                  std::vector<int64>* lengths = nullptr);
  virtual ::file::path get_staged_installer_path(const char* version, const char* build);
  // The fourteen files the installer needs, the installer first.
  static std::vector<std::string> installer_file_list(const char* platform);

  // ---- records ------------------------------------------------------------------------------
  virtual void register_installed(const char* build, const char* type, const char* app_id, const char* locale,
                                  const char* schema);
  virtual bool is_installed(const char* version, const char* build, const char* type, const char* app_id,
                            const char* locale, const char* schema);
  virtual bool is_installed_in_system(const char* version, const char* build, const char* type, const char* app_id,
                                      const char* locale, const char* schema);
  virtual void set_build(const char* build);
  virtual void set_zelq_build(const char* build);
  virtual bool is_build_current();
  virtual bool is_zelq_build_current();
  bool get_build_current() const { return m_build_current; }
  bool get_zelq_build_current() const { return m_zelq_build_current; }
  // The boot installer's start list "yod_start.xml", changed under a lock. A list that exists
  // but cannot be read or parsed is left alone (false): it is never replaced by one entry.
  virtual bool add_start_entry(const char* type, const char* app_id);
  virtual bool remove_start_entry(const char* type, const char* app_id);

  // ---- boot installer -----------------------------------------------------------------------
  virtual bool send_installer_command_ex(const char* command, bool start_if_needed, const char* build);
  virtual bool send_installer_command(const char* command, const char* build);
  virtual bool send_admin_start(const char* text, const char* build, bool background);
  virtual bool send_synch_admin_start(const char* text, const char* build, bool background);
  bool start_admin_in_background(const char* text, const char* build) { return send_admin_start(text, build, true); }
  bool synch_start_admin_in_background(const char* text, const char* build) {
    return send_synch_admin_start(text, build, true);
  }
  virtual bool send_install_callback(const char* text, const char* build);
  virtual bool is_boot_installer_running();
  virtual bool load_top_layer();
  bool is_top_layer_loaded() const { return m_top_layer_loaded; }
  static string boot_installer_channel_key(const char* platform);
  static string boot_installer_mutex_name(const char* platform);

  // ---- scalars 3 (position), 4 (minimum), 5 (maximum) -----------------------------------------
  void set_scalar(int32 id, int64 value, int64 extra) override;
  int64 get_scalar_minimum(int32 id) const override;
  int64 get_scalar(int32 id) const override;
  int64 get_scalar_maximum(int32 id) const override;

  // ---- configuration and the outside world (tests replace these) ------------------------------
  virtual ::file::path install_root();
  virtual ::file::path zelq_roaming_system();
  virtual ::file::path install_common_data();
  virtual ::file::path install_data();
  // Beside a loaded browser plug-in module, the installer in that module's folder; else the
  // installer of the install tree for the department's platform.
  virtual ::file::path default_installer_path();
  // The file names of the framework's browser plug-in modules.
  std::vector<std::string> m_browser_plugin_modules = {"libnpzelq.so", "libzelq_browser_plugin.so"};
  // The folder of the framework's own modules, where repair finds intact copies.
  virtual ::file::path framework_module_folder();
  virtual bool is_installer_process();
  virtual void pause(uint32 ms);
  virtual uint32 now_ms();
  // One GET through the framework's HTTP entry point (the HTTP client); false for anything but a
  // whole 2xx answer, and for an answer later than the request time-out.
  virtual bool http_get(const std::string& url, std::string& answer, bool raw);

  std::string m_default_api_url = "https://installer-api.zelq.invalid/yodignition";
  std::string m_basis_server = "https://basis.zelq.invalid";
  std::string m_stage_server = "https://stage.zelq.invalid";
  // The versioned servers: "{version}" stands for the version's name; a server that names its
  // scheme is asked so, any other over TLS.
  std::string m_versioned_server = "{version}-server.zelq.invalid";
  std::string m_versioned_md5_server = "{version}-md5.zelq.invalid";
  static std::string versioned_server(const std::string& pattern, const std::string& version);
  uint32 m_request_timeout_ms = 30000;
  // How long a command to the boot installer may wait for it: never without a limit.
  int32 m_send_timeout_ms = 30000;
  // Looks per pass for the receiver's window, one second apart.
  int32 m_find_tries = 23;

  ::install::trace m_trace;
  // The progress of an installation run, reported to the trace: the position scalar (id 3) over
  // 0.84 .. 0.998, and its two counters.
  quelm::int_progress m_progress;
  int64 m_progress_counters[2] = {0, 0};
  // Opens the trace file and binds the progress to the position scalar; the second counter is
  // 10 for a session start, else 15.
  void prepare_progress(bool session_start);

private:
  bool m_flag = false;
  string m_text;
  std::map<std::string, std::string> m_latest_builds;
  uint32 m_latest_builds_time = 0;
  bool m_top_layer_loaded = false;
  bool m_zelq_build_current = false;
  bool m_build_current = false;
  string m_build;
  ::mutex m_lock;
  int64 m_progress_values[3] = {0, 0, 0};
  string m_version = "stage";
  string m_platform = "x86";

  bool change_start_list(const char* type, const char* app_id, bool add);
  bool is_current(const char* file_name, bool& stored);
  void write_build_file(const char* file_name, const char* build);
};

// The start list's text with the entry added or removed; false (the text as it was) when it does
// not parse or the change is no change.
bool edit_start_list(quelm::application* app, std::string& text, const char* type, const char* app_id, bool add);

// A missing "?" or "&" before the text: "?" for the first parameter, "&" after.
void add_query_parameter(int32& counter, std::string& url, const std::string& text);
// Starts "app.exe" of the staged build with the arguments ":" and "app=<id>"; 0, or -1 when the id
// is not an install value.
int32 start_application(const char* app_id);

// The installer's service, a user unit of this name.
inline constexpr const char* install_service_name = "zelq_WinService_Yod_stage";
// 0 once the stop was asked (whether or not the service stopped) or the service removed;
// ERROR_SERVICE_DOES_NOT_EXIST (1060) when there is no such service, ERROR_NOT_SUPPORTED when
// no service manager of the user's runs to stop it.
int32 stop_install_service();
int32 remove_install_service();
// The installer's start sound: install root / "stage/start.wav", written from the "WAV" resource
// 100 of the installer, the sentinel or the program itself (the first that holds it); nothing is
// written when the file is there and skipping is asked. False when no module holds the sound.
// The root is the directory service's install root unless one is given.
::file::path start_sound_path(const ::file::path& root);
bool extract_start_sound(bool skip_when_present, const ::file::path& root);
bool extract_start_sound(bool skip_when_present);
// Plays the start sound to its end; false when it is missing or cannot be played.
bool play_start_sound(const ::file::path& root);
bool play_start_sound();

}  // namespace install
