// The second layer's application, system and simple application. The application adds the
// simple-database client and once-guarded start-up steps; the system adds the e-mail, visual,
// install, URL and compress departments, the "draw2d" library entry, the second layer's factory
// registrations and the display's monitor lists; a simple application runs on the process's
// main thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/user/window.h"
#include "quelm/application.h"
#include "zorth/departments.h"

class memory;
namespace sockets {
class base_socket_handler;
class http_session;
}  // namespace sockets
namespace file {
class file;
class istream;
class ostream;
}  // namespace file

namespace zorth {

class system;
class session;

class application : virtual public quelm::application, virtual public database::client {
public:
  application();
  ~application() override;

  // The second layer's system and session this application belongs to (null when none).
  zorth::system* get_zorth_system() const;
  zorth::session* get_zorth_session() const;
  void set_zorth_system(zorth::system* s);
  void set_zorth_session(zorth::session* s);

  // The name an application shows: title_override, else install_app_id, else app_name.
  string get_app_name() override;
  int32 message_box(void* owner, const char* text, uint32 flags) override;
  // As the first layer does; a change the user made is also kept by the database department.
  void set_locale(const char* text, const ::action::context& context = ::action::context()) override;
  void set_schema(const char* text, const ::action::context& context = ::action::context()) override;

  // The start-up steps, each run once per object (initialize1 sets its flags only once its
  // database part has started, so that a failed start can be tried again).
  bool process_initialize() override;
  bool initialize_application() override;
  bool initialize1() override;
  bool initialize2() override;
  bool initialize3() override;
  // Once: the signal, the system's saving switches into its session's savings, the install or
  // uninstall hook, and the account service's sign-in servers (not for the applications that run
  // without an account).
  bool initialize() override;
  // The account service's sign-in servers, from the login page of its host; false without an
  // account service, a known host or an answer.
  virtual bool load_account_servers();
  int32 exit_application() override;
  // A new HTML department for the owner application.
  virtual ::object* create_html_department();

  // ---- the application's stored values and the session's keyboard layout --------------------
  // The keyed write and read of the application's database client (keys under the client's id).
  virtual bool data_set(const ::database::id& key, const var* value, ::database::update_hint* hint = nullptr);
  virtual bool data_get(const ::database::id& key, var& value);
  // The session's default keyboard layout: load_keyboard_layout without a path.
  virtual bool reload_keyboard_layout();
  // The session's keyboard loads the layout description at the path (a description of the
  // matter's layouts that the user picked is kept, by name); without a path, one is chosen (the
  // kept pick, the user's setting, the active layout, the default) only while the keyboard has
  // none, and true when it has one. False without a session or a keyboard, or when the
  // description cannot be read (the keyboard keeps its layout).
  virtual bool load_keyboard_layout(const char* path, const ::action::context& context);
  bool set_keyboard_layout(const char* path, const ::action::context& context) {
    return load_keyboard_layout(path, context);
  }

  // ---- gzip and bzip2 shortcuts (application_compress.cpp): one transfer each through this
  // application's file service; a destination path is replaced only when the filter succeeded.
  bool ungz(::file::ostream& destination, const char* source_path);
  bool ungz_path(const char* destination_path, const char* source_path);
  bool ungz_file(::file::file* destination, ::file::file* source);
  bool ungz_memory(::memory& destination, const ::memory& source);
  // In place: the memory takes the decompressed bytes only when decompression succeeded.
  bool ungz(::memory& block);
  bool gz(::file::file* destination, const char* source_path, int level);
  bool gz_to(::file::file* destination, ::file::file* source, int level);
  bool gz_path(const char* destination_path, const char* source_path, int level);
  bool gz_stream(::file::ostream& destination, const char* source_path, int level);
  bool unbz_path(const char* destination_path, const char* source_path);
  bool unbz_stream(::file::ostream& destination, const char* source_path);
  bool bz_stream(::file::ostream& destination, ::file::istream& source, int block_size, int verbosity, int work_factor);
  bool bz_path(const char* destination_path, const char* source_path, int block_size, int verbosity, int work_factor);
  bool bz_from_path(::file::ostream& destination, const char* source_path, int block_size, int verbosity, int work_factor);

  // ---- installation and matter (application_install.cpp) ------------------------------------
  // An install or uninstall request runs on_install, which handles both.
  bool handle_install_request() override { return on_install(); }
  // "install": the install step, then the registration of this application (when the switch
  // "app" or "session_start" names it) or of install_app_id; "uninstall": the uninstall step, then
  // the start entry of install_app_id is removed.
  bool on_install() override;
  // The lowest layer's step; a system that installs or uninstalls then prepares the install
  // department's trace file and progress.
  void SetCurrentHandles() override;
  // Under the system's installation lock: the start entry of (app_type, id) is removed and every
  // build, locale and schema combination is registered with the install department.
  virtual bool register_installation(const char* app_id);
  // -35 while another installer holds the installer lock; with "enable_desktop_launch" in the text
  // the installer tool is run with the text's words as its arguments and its exit code answered;
  // otherwise launch_own's answer.
  virtual int32 launch(const char* text);
  virtual int32 launch_own(const char* text) { (void)text; return -1; }
  // A fresh file in the temporary folder, made empty: "<UTC time>-<counter>/<name>.<extension>";
  // a name that is taken moves the counter on. With a content id, a file already there whose
  // content the install department knows by that id is the answer as it stands.
  virtual bool create_temp_file_name(::file::path& out, const char* name, const char* extension,
                                     const char* content_id);
  // Refreshes the matter folder group/"appmatter"/app_id/locale+schema from the download service,
  // over the caller's HTTP session (opened here when it holds none): the archive's SHA-256 must
  // be the one the service gives beside it (".zip.sha256", as sha256sum writes it), and the
  // archive is unpacked beside the folder first and moved in only when every entry was sound,
  // so a failed, refused, cut-short or damaged download leaves the folder as it was. An empty
  // answer changes nothing and succeeds. An empty locale or schema is the application's own.
  virtual bool update_appmatter(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& session,
                                const char* group, const char* app_id, const char* locale, const char* schema);
  // Each pair of the application's search list (the standard pair skipped for app/main and
  // app/krennet); the answers are not looked at.
  virtual bool update_appmatter_all_locales(sockets::base_socket_handler& handler,
                                            smart_pointer<sockets::http_session>& session, const char* group,
                                            const char* app_id);
  // The first word of a digest answer ("<64 hex digits>  <name>", as sha256sum writes it), lower
  // case; empty when the answer does not start with one.
  static std::string sha256_of_answer(const string& answer);
  // The same over a session of their own.
  bool update_appmatter(const char* group, const char* app_id, const char* locale, const char* schema);
  bool update_appmatter_all_locales(const char* group, const char* app_id);
  // The text of a matter file found through the directory forwarder; empty when there is none.
  virtual string matter_as_string(const char* base, const char* name);
  // ---- string tables (application_strings.cpp) ----------------------------------------------
  // Loads "<name>.xml" (or "stringtable.xml") of the table id's matter (this application's without
  // one), localised for the application's locale and schema, into the table "<id>" or
  // "<id>\\<name>"; a missing file or text that does not parse leaves the tables as they were.
  void load_string_table(const char* table, const char* name) override;
  void load_default_string_table() { load_string_table("", ""); }
  // A string reference: a text that parses as XML names its string in a root "string" element's
  // "id" (true, with the element's text when no table holds it; false for another root);
  // anything else is a key for load_string_by_key.
  virtual bool load_string(string& out, const ::id& reference, bool load);
  // load_string under the application's mutex, tables loaded as needed.
  virtual bool load_string_locked(string& out, const ::id& reference, bool load);
  // The text of the string id, else the id's own text; every answer is kept for the next ask.
  virtual string get_string(const ::id& string_id);
  std::map<std::string, std::string> string_cache;

  // The user name and password for a key (an FTP client's, for one): those stored under the
  // store key unless they are missing or failed last time, else asked of the user, titled with
  // the key. False when neither gives them.
  virtual bool get_cred(const string& key, const string& store_key, string& user, string& password);
  // Stores them under the store key in the protected credential store.
  virtual bool set_cred(const string& store_key, const string& user, const string& password);
  // Records whether the credentials stored under the key worked.
  virtual bool set_cred_ok(const string& store_key, bool ok);

  // The install department of this application's system (null without a second-layer system).
  virtual ::install::install* get_install();
  // Registration's locale and schema pairs (locale, schema), in the order they are registered.
  std::vector<std::pair<std::string, std::string>> installation_pairs();
  // Where the matter download service lives (no host is built in); over TLS unless set otherwise.
  std::string m_matter_download_server = "https://stage-download.zelq.invalid";
  // Attempts to open the session to it before the update gives up.
  int m_matter_open_attempts = 4;
  // One GET over the session (opened when it holds none, with the attempts above): the body of a
  // whole 2xx answer; false for anything else.
  bool fetch_over_session(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& session,
                          const std::string& url, ::memory& body);
  string app_type;

  // A step runs once per object; later calls answer what the first call answered.
  struct once_flag {
    bool called = false;
    bool result = false;
  };

  bool database_enabled = true;
  // The application's database id text; the start-up appends its suffix.
  string m_database_id;
  once_flag once_process_initialize;
  once_flag once_initialize_application;
  once_flag once_initialize1;
  once_flag once_initialize;
  string title_override;
  string database_id_suffix;
  void* m_reserved = nullptr;
  ::simpledb::simpledb m_simpledb;
};

class system : virtual public quelm::system, virtual public database::client, virtual public zorth::application {
public:
  system();
  ~system() override;

  // ---- monitors (the system's lists, filled by refresh_monitors) ----------------------------
  // Index of the primary monitor (the one holding (0, 0)) in the list; 0 when the list is empty
  // or the primary is not listed. Fills the rectangle when given.
  virtual int32 get_main_monitor(RECT* rect);
  virtual int32 get_monitor_count();
  // The monitor rectangle of entry i; false for an index outside the list.
  virtual bool get_monitor_rect(int32 index, RECT* rect);
  virtual int32 get_desk_monitor_count() { return get_monitor_count(); }
  virtual bool get_desk_monitor_rect(int32 index, RECT* rect) { return get_monitor_rect(index, rect); }
  virtual int32 get_main_work_area(RECT* rect);
  virtual int32 get_work_area_count() { return get_monitor_count(); }
  virtual bool get_work_area_rect(int32 index, RECT* rect);
  virtual int32 get_desk_work_area_count() { return get_work_area_count(); }
  virtual bool get_desk_work_area_rect(int32 index, RECT* rect) { return get_work_area_rect(index, rect); }

  // Empties both lists and enumerates the whole desktop into them.
  void refresh_monitors();
  // The per-monitor append step of the enumeration; `data` is the target system.
  static BOOL monitor_enum_proc(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

  quelm::session* create_session() override;
  // The application's matter folder, from the directory service (empty without one).
  ::file::path get_default_path(quelm::application* app) override;
  // The visual department: its imaging service loads images once the system has started.
  ::visual::visual& visual() { return m_visual; }
  // The lowest layer's system steps, then the second layer's, then the visual department's.
  bool process_initialize() override;
  bool initialize_application() override;
  // The lowest layer's system step (language, style and string tables), the application's, then
  // the HTML department's second start step; the session's text context then searches the
  // system's string tables.
  bool initialize1() override;
  // The lowest layer's readiness check and signal, then the application's step.
  bool initialize2() override;
  // The application's step, then the HTML department's start (its colour table).
  bool initialize() override;
  // The lowest layer's wait for the other framework threads, the URL and compress departments
  // released, then the application's finalize.
  bool finalize() override;
  // The visual department's end, the second layer's part of the exit, then the lowest layer's
  // system exit.
  int32 exit_application() override;

  net::email_department m_email_department;
  visual::visual m_visual;
  smart_pointer<install::install> m_pinstall;
  std::vector<MONITORINFO> m_monitor_info;
  std::vector<HMONITOR> m_monitor_handles;
  // Copied by every new session: the second makes its monitor queries use these lists.
  bool session_defaults[2] = {false, false};
};

class simple_app : virtual public zorth::system {
public:
  simple_app();
  ~simple_app() override;

  // The process's main-thread run: the hook, the lowest layer's pre-run, handles, the intro,
  // the run loop and the end. The outcome is the thread's exit code.
  int32 main() override;
  // Answers 0 to go on; anything else ends main with that code.
  virtual int32 simple_pre_run() { return 0; }
  virtual bool intro() { return true; }
  virtual int32 message_loop();
  virtual bool end();

  MSG m_msg{};
};

// The standalone second-layer system the module start installs as the system factory.
quelm::system* create_zorth_system();

}  // namespace zorth

// A 32-bit top-down DIB section of the given size on the screen DC; writes the pixel pointer and
// the stride (width × 4) on success, answers null and writes no stride on failure.
HBITMAP create_dib_section_32bpp(uint32** bits, int* stride, int width, int height);
