// The log's printf entry point: a log value below 4096 stands for no log and the text goes to
// the standard output; a log writes one formatted line while it traces and nothing otherwise.
#pragma once

namespace quelm {

class log;

[[gnu::format(printf, 2, 3)]] void log_printf(quelm::log* log, const char* format, ...);

}  // namespace quelm
