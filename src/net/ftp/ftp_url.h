// The parts of an "ftp://" URL the FTP file system needs, from the URL helpers.
#pragma once

#include "text/string.h"

namespace ftp {

// The host without its port.
string url_host(const char* url);
// The port the URL names, 21 when it names none.
int url_port(const char* url);
// The path on the server, "/" when the URL names none.
string url_path(const char* url);

}  // namespace ftp
