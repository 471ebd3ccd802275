// file::dir::system: the directory service. What a path is (folder test with a timed cache for
// archive paths), what lies in it (local folders, ZIP archives as folders, web folders), folder
// creation and removal, the framework's folders and the application's resource-file ("matter")
// folders.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "containers/string_array.h"
#include "filesystem/directory_configuration.h"
#include "filesystem/listing.h"
#include "filesystem/path.h"
#include "object_model/object.h"

namespace quelm {
class str_context;
}

namespace file {
class system;
}

namespace file::dir {

class system : virtual public ::object, public listing_provider {
public:
  struct is_dir {
    bool answer = false;
    uint64 time_ms = 0;
    uint32 last_error = 0;
  };

  // Answers about archive paths, kept 15 s; bounded, the oldest half dropped when full.
  class is_dir_map {
  public:
    void record(const path& p, bool answer, uint32 last_error);
    bool lookup(const path& p, is_dir& found);
    std::size_t size();
    uint64 m_timeout_ms = 15000;
    std::size_t m_limit = 16384;
    // The millisecond clock the records are stamped and aged by (GetTickCount64 when null).
    uint64 (*m_clock)() = nullptr;

  private:
    uint64 now() const;
    std::mutex m_lock;
    std::unordered_map<std::string, is_dir> m_map;
  };

  explicit system(quelm::application* app = nullptr);
  ~system() override;

  // Fills the listing: local folders (patterns, files/folders, recursion without following
  // links), ZIP archives or folders inside them, and web folders (see list_web).
  virtual listing& ls(quelm::application* app, listing& l);
  virtual listing& rls(quelm::application* app, listing& l);
  virtual bool is(const path& p, quelm::application* app);
  // Decides the paths this class knows by their form: a web address is no folder (whether it
  // exists or not), a ZIP archive is one, a path inside one is what the archive says. False
  // (not handled, is_folder false) for every other path.
  virtual bool is_by_kind(bool& is_folder, const path& p, quelm::application* app);
  virtual bool is_zip_folder(const path& p, quelm::application* app);
  virtual bool is_inside(const path& folder, const path& p);
  // Creates the folder and its parents; false (nothing deleted) when a file stands in the way.
  virtual bool mk(const path& p, quelm::application* app);
  // Removes the folder with its contents; links are removed, never followed.
  virtual bool remove_folder(const path& p, quelm::application* app, bool recursive = true);
  virtual bool has_subfolder(quelm::application* app, const path& p);
  // Whether the path lies in the time folder.
  virtual bool is_inside_time(const path& p, quelm::application* app);
  // The roots of the file system with their titles: here the one root "/", a folder.
  virtual listing& list_drives(listing& l);

  virtual path install_root();
  // The installation's stage folder and the basis folder in it.
  virtual path stage();
  virtual path basis();
  // The configured seed folder, as seed_folder().
  virtual path net_root();
  virtual path configured_root();
  // The "time" folder of the directory configuration, else time_default().
  virtual path time();
  // The time folder when the configuration names none: the configured root's "time".
  virtual path time_default();
  // The time-square tree of new files: time / "time".
  virtual path time_square();
  // The root of the nine-level time-square tree for an argument whose meaning no folder service
  // of this system fixes: an interface (interface_only_exception) in every class here.
  virtual path time_square_root_9(const string& argument, quelm::application* app);
  // The "pelmora" folder of the directory configuration, else the install root's "net/pelmora".
  virtual path seed_folder();
  // Where the directory configuration is read from: the user's zelq folder's
  // "configuration/directory.xml".
  virtual path directory_configuration_path();
  virtual path zelq_roaming();
  virtual path roaming_root();
  virtual path profile();
  virtual path module_folder();
  // The folder of the framework's own module (the executable here, where it is linked in).
  virtual path framework_module();
  // The installation's roaming folder: the user's zelq folder / "app" / the install root with its
  // drive folded. Filled by update_module_folders; computed when asked before.
  virtual path roaming_install();
  virtual path roaming_install_for(quelm::application* app, const string& family, const string& name);
  virtual path appdata(quelm::application* app);
  virtual path data(quelm::application* app);
  virtual path appdata_for(quelm::application* app, const string& family, const string& name);
  virtual path data_for(quelm::application* app, const string& family, const string& name);
  // The installation's roaming folder for the system's platform ("x86" when unset) and build
  // configuration ("stage" when unset): roaming_install / platform / configuration.
  virtual path install_data();
  // The user's name as one path component (from the account database, not the environment);
  // empty when it cannot be told or would not be one component.
  virtual path user_name_folder();
  // The roaming application data's quick-launch folder.
  virtual path quick_launch();
  // Where desktop entries of programs go: the user's and the machine's.
  virtual path programs();
  virtual path common_programs();
  virtual path trash();
  // The machine-wide zelq folder; common_data is the same folder.
  virtual path common_zelq();
  virtual path common_data();
  virtual path common_data_for(const path& p);
  // The install root's own folder below the common data.
  virtual path install_common_data();
  virtual path find_in_folders(const string& folders, const string& name, quelm::application* app);
  // Also (re)reads the directory configuration.
  virtual bool initialize();
  virtual bool update_module_folders();
  virtual path home();
  virtual path desktop();
  virtual path document();
  virtual path download();
  virtual path music();
  virtual path video();
  virtual path image();

  // Application ids of the form family/name.
  static void split_app_id(string& family, string& name, const string& app_id);
  virtual path appmatter_std_path(const string& app_id, const string& relative);
  virtual path appmatter_under(const path& root, const string& app_id);
  // split_app_id after the id is looked up in the owning system's map of application texts.
  virtual void split_mapped_app_id(string& family, string& name, const string& app_id);
  // The application's family and name from its id; "app" and "main" for the system and for an
  // id that does not give both.
  virtual void app_family_and_name(string& family, string& name, quelm::application* app);
  // family / "appmatter" / name, below the install root unless the matter comes from the web.
  virtual path appmatter_of_app_id(const string& app_id);
  virtual path appmatter_under_install(const string& app_id);
  virtual path appmatter_of_app(quelm::application* app);
  virtual path appmatter_of_app_id_under(const path& root, const string& app_id);
  // The relative locale / schema folder: an empty text is the application's current locale or
  // schema, then "_std"; a text that is not one plain component is "_std" too.
  virtual path matter_locator(quelm::application* app, const string& locale, const string& schema);
  // With a family and name the one folder of that application's matter for the pair; else the
  // application's own matter folder for it.
  virtual array<path> matter_candidates(quelm::application* app, const string& locale, const string& schema,
                                        const string& family, const string& name);

  // The one candidate folder base / locale / schema.
  virtual array<path> matter_candidate(const path& base, const string& locale, const string& schema);
  // The first existing base / locale / schema / name over the context's current pair, its listed
  // pairs (as many as both of its lists hold), ("en", "en") and ("se", "se"); when none exists,
  // the "se" candidate, which does not.
  virtual path matter_path(quelm::str_context& context, const path& base, const path& name);
  // Matter on the local file system: name under install root / root / "appmatter" / name_part
  // / locale / schema, for the context's current pair, its listed pairs and ("en", "en"), tested
  // as a folder or as a file; an empty root or name_part is "app" or "main". When nothing passes,
  // the last candidate tried with the name, which does not exist.
  virtual path matter_locate(quelm::str_context& context, const string& name, bool folder, const string& root,
                             const string& name_part, quelm::application* app);
  // The same for a list of names: each candidate folder is tried with every name before the
  // next one; the untested answer is the last candidate with the first name. Nothing for no name.
  virtual path matter_locate(quelm::str_context& context, const string_array<string>& names, bool folder,
                             const string& root, const string& name_part, quelm::application* app);
  // Every entry of the located matter folder (folders flagged as such), or its files only. From
  // the web the listing text is read from its cache file, else asked of the API and cached.
  virtual listing& matter_list(quelm::str_context& context, const string& name, listing& l,
                               quelm::application* app, bool files_only = false);
  listing& matter_list_files(quelm::str_context& context, const string& name, listing& l,
                             quelm::application* app) {
    return matter_list(context, name, l, app, true);
  }
  // The located matter folder of the name listed for the application's session texts ("en" texts
  // without a session): every entry, or, from the web cache, its files only.
  listing& matter_ls_file(quelm::application* app, const string& name, listing& l);
  listing& matter_ls_dir(quelm::application* app, const string& name, listing& l);
  // Where web answers about matter are cached: the user's zelq folder / "cache" / the install root.
  virtual path matter_cache_root();

  // Matter from the local tree (false) or from the maker's web API through local cache files.
  bool m_bMatterFromHttpCache = false;
  // The host of the maker's web API: the one kept, else (with the session's account service,
  // unless it says to use the built-in host) the host that service's login page names, which is
  // then kept for the process's life. The built-in host answers otherwise and is not kept. The
  // lock covers the kept host only, never the request; an answer that is no host name is not taken.
  virtual path api_host(quelm::application* app);
  // The web API's host; while it is empty no request is made and the web finds nothing. A host
  // that names its scheme ("http://127.0.0.1:8080") is asked so, any other over TLS.
  string m_api_host;
  // The deployment's built-in web-API host (a setting; one naming its scheme is asked so, any
  // other over TLS).
  string m_built_in_api_host = "api.zelq.invalid";

  // A file of the application's matter by its relative name, for the "en" texts; the empty path
  // when it is not there.
  virtual path matter_locate_file(const string& name, quelm::application* app);

  // The entries a web folder's answer names, added to its listing: one name a line (a full
  // address only when it lies below the folder; a trailing '/' marks a folder), plain names joined
  // by '/' only (a line with an empty, "." or ".." part, a '?' or a '#' is left out), the
  // listing's kinds and patterns applied.
  static void add_web_listing(listing& l, const string& body);

  listing& perform_file_listing(listing& l) override { return ls(get_app(), l); }
  listing& perform_file_relative_name_listing(listing& l) override { return rls(get_app(), l); }

  is_dir_map m_is_dir_map;

protected:
  // A web folder: the body of its address read by add_web_listing. A recursive listing is not
  // handled; an address that gives no 2xx answer fails the listing (status 2).
  void list_web(quelm::application* app, listing& l);
  // The existence test of matter candidates: the file service's.
  virtual bool matter_exists(const path& p, quelm::application* app);
  // One GET of the web API through the framework's HTTP entry point; false, with an empty
  // answer, when it could not be made.
  virtual bool matter_request(string& answer, const string& request, bool raw, quelm::application* app);
  // The cache file for the key under the cache root; empty when the key would leave it.
  path matter_cache_file(const string& key, const char* suffix);
  // With root and name_part the root search, then the application's own (its matter roots), then
  // the session's and the system's matter.
  path matter_locate_names(quelm::str_context& context, const string_array<string>& names, bool folder,
                           const string& root, const string& name_part, bool one_name, quelm::application* app);
  // One search over the lookup's (locale, schema) pairs: locally each candidate tested, from the
  // web one request (to the built-in https address for the application search). The last
  // candidate folder tried is kept for the untested answer.
  path matter_search(quelm::str_context& context, const string_array<string>& names, bool folder, const string& root,
                     const string& name_part, bool one_name, bool application_search, path& last_candidate,
                     quelm::application* app);
  // Says where matter comes from, on the debug output.
  void matter_source_line();
  // The cache file's text; false when there is no such file. An empty path is no file.
  virtual bool matter_read_cache(const path& cache, string& text, quelm::application* app);
  virtual void matter_write_cache(const path& cache, const string& text, quelm::application* app);

private:
  directory_configuration configuration();

  // The time folder initialize decided on; empty before.
  path m_strTimeFolder;
  path m_roaming_root;
  path m_framework_module;
  path m_roaming_install;
  directory_configuration m_configuration;
  bool m_configuration_read = false;
  std::mutex m_configuration_lock;
  std::mutex m_api_host_lock;
  path m_module;
};

}  // namespace file::dir
