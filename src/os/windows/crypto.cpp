// The Windows class of the crypto service: only the key file's place differs.
#include "os/windows/crypto.h"

#include "filesystem/dir_locations.h"

namespace windows {

crypto::crypto(quelm::application* app) : object(app), ::crypto::crypto(app) {}
crypto::~crypto() = default;

string crypto::key_file_path() { return (dir::roaming_app_data() / ".zelq/databin.bin").str(); }

}  // namespace windows
