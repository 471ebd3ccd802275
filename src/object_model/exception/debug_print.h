// printf-style debug output: one piece per call, cut at 4095 bytes, no line break added.
#pragma once

[[gnu::format(printf, 1, 2)]] void debug_print(const char* format, ...);
