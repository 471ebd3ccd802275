// Stores a setting and reads it back through the database layer.
//
// What must exist first: one db_server, the application's database. initialize() opens (or
// makes) its SQLite file, <data>/zelq/<app id>/app.sqlite under the XDG data folder
// (~/.local/share unless XDG_DATA_HOME says otherwise), and creates the integer and text
// settings sets, get_long_set() and get_str_set(). Without an application object the app id is
// "app". The server must outlive every set taken from it.
//
// Keys: a key that starts with ".local://" stays on this machine. Any other key belongs to the
// user's account and is also queued for the account service (where a deployment names one, see
// the README), so a program that keeps its settings to itself uses ".local://" keys, as here.
//
//   setting_store greeting hello     stores, then reads back
//   setting_store greeting           reads what an earlier run stored
#include <cstdio>
#include <string>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "text/string.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: setting_store <name> [<value>]\n");
    return 2;
  }
  const std::string key = std::string(".local://examples/") + argv[1];

  db_server server;
  if (!server.initialize()) {
    std::fprintf(stderr, "the settings database did not open\n");
    return 1;
  }
  db_str_set* texts = server.get_str_set();
  db_long_set* numbers = server.get_long_set();

  if (argc > 2) {
    // Each save is written through at once: it is in the file when save answers true.
    if (!texts->save(key.c_str(), string(argv[2])) || !numbers->save((key + "/length").c_str(), int64(std::string(argv[2]).size()))) {
      std::fprintf(stderr, "the setting was not saved\n");
      return 1;
    }
  }

  string value;
  int64 length = 0;
  if (!texts->load(key.c_str(), value) || !numbers->load((key + "/length").c_str(), length)) {
    std::fprintf(stderr, "no setting %s\n", argv[1]);
    return 1;
  }
  std::printf("%s = %s (%lld bytes)\n", argv[1], value.c_str(), static_cast<long long>(length));
  return 0;
}
