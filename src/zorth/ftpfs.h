// ftpfs: the provider of "ftp://" paths. Its root lists the known servers; below a server it
// lists folders through one logged-on FTP client per server (credentials from the application's
// protected store, asked of the user when missing or refused), keeps each listing for a few
// seconds, reads a file by downloading it to a local temporary and writes one through a local
// temporary that is uploaded when it is closed (ftpfs_file).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "filesystem/fs/data.h"
#include "streams/file.h"
#include "values/var.h"

namespace sockets {
class socket_handler;
}

namespace ftp {
class client_socket;
class output;
}  // namespace ftp

class ftpfs : virtual public fs::data {
public:
  // A folder's listing with the times (of the provider's millisecond clock) until which a folder
  // test trusts it and until which a listing is answered from it.
  class dir_listing : public ::file::listing {
  public:
    dir_listing() = default;
    uint32 refresh_after = 0;
    uint32 valid_until = 0;
  };

  explicit ftpfs(quelm::application* app = nullptr);
  ~ftpfs() override;

  // The client for the URL's server, logged on when the server and the credentials let it be:
  // the stored credentials (or the user's answer), and after a refusal one more answer of the
  // user; a failure that is no refusal (no connection, no greeting, failed TLS) asks nothing more.
  virtual smart_pointer<::ftp::client_socket> get_client(const ::file::path& url);
  // The TLS mode of a new client from tls_setting (see there).
  virtual int32 client_tls_mode();

  bool has_subdir(const ::file::path& p) override;
  ::file::listing& ls(::file::listing& l) override;
  int is_dir(const ::file::path& p) override;
  ::file::listing& list_roots(::file::listing& l) override;
  // A rename on the server when both paths lie on the same one; false otherwise.
  bool file_move(const ::file::path& destination, const ::file::path& source) override;
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags flags, result_pointer* result) override;
  bool fast_has_subdir(const ::file::path& p) override;
  bool is_local(const ::file::path& p) override;

  // "ftp://" + host (+ ":" + port when not 21) + "/", and the same with ':' as '-' and '/' as '_'
  // (the key the credential store knows).
  static string client_key(const ::file::path& url);
  static string store_key(const string& key);

  string_array<string> servers;
  // How the provider's clients use TLS: "when_asked" (in clear until a server's refusal asks for
  // TLS, then AUTH TLS), "explicit" (AUTH TLS before the logon, never in clear) or "implicit" (TLS
  // from the first byte, port 990 unless the URL names one). Empty: the text of
  // config/system/ftp_tls.txt, when_asked without it.
  string tls_setting;
  std::map<std::string, smart_pointer<::ftp::output>> outputs;
  std::map<std::string, smart_pointer<::ftp::client_socket>> clients;
  // The millisecond clock of the listing cache.
  std::function<uint32()> clock;

protected:
  // A new free path in the time-square tree of the application's time folder.
  virtual string temporary_path();

private:
  struct ci_less {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  dir_listing& cache_entry(const ::file::path& folder);
  enum class client_outcome { done, failed, no_logon };
  // Runs op on a logged-on client of the path's server (client first, when it is one); when op
  // fails because the server dropped the connection, a fresh logon gets one more try. client is
  // left as the last one tried, logged off when op failed; no_logon when no logon could be had.
  client_outcome with_client(const ::file::path& p, smart_pointer<::ftp::client_socket>& client,
                             const std::function<bool(::ftp::client_socket&)>& op);

  std::map<std::string, dir_listing, ci_less> m_cache;
  smart_pointer<::sockets::socket_handler> m_handler;
  // Listings and folder tests hold it across their dialogue and call one another.
  std::recursive_mutex m_lock;

  friend class ftpfs_file;
};

// A file of an FTP server being written: the bytes go to a local temporary, which is uploaded
// when the file is closed.
class ftpfs_file : virtual public ::file::file {
public:
  ftpfs_file(ftpfs* provider, ::ftp::client_socket* client);
  ~ftpfs_file() override;

  // Opens the local temporary for reading and writing (made with its folders), whatever the
  // flags; the remote path is where close uploads it.
  result_pointer open(const string& path, ::file::open_flags flags) override;
  // Uploads the local temporary (up to five tries, logging on again between them); a failed
  // upload keeps the temporary and throws file::exception, a good one removes it.
  void close() override;

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  void set_length(filesize length) override;
  void flush() override;

  const string& local_path() const { return m_local_path; }

private:
  smart_pointer<ftpfs> m_provider;
  smart_pointer<::ftp::client_socket> m_client;
  ::file::path m_remote_path;
  smart_pointer<::file::file> m_local;
  string m_local_path;
};
