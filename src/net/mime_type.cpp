/*
 * Finds a content type by scanning a constant table from the top; nothing writes to the table, so
 * a lookup needs no set-up and no lock.
 */
#include "net/mime_type.h"

#include <string_view>

namespace {

// Both members point at string literals, which live as long as the program, so an entry owns
// nothing and needs no clean-up.
struct mime_entry {
  std::string_view extension;  // its length known before any byte is compared
  const char* type;
};

// Order matters only in that the first equal key decides.
constexpr mime_entry mime_table[] = {
    {"iso", "application/octetstream"},
    {"mp3", "audio/mpeg"},
    {"exe", "application/x-msdownload"},
    {"yod", "application/x-yod"},
    {"mid", "audio/midi"},
    {"js", "text/javascript"},
    {"css", "text/css"},
    {"xpi", "application/x-xpinstall"},
    {"ttf", "font/ttf"},
    {"ogv", "video/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"zip", "application/x-zip-compressed"},
    {"crx", "application/x-chrome-extension"},
    {"swf", "application/x-shockwave-flash"},
    {"cab", "application/vnd.ms-cab-compressed"},
    {"jar", "application/x-jar"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"otf", "application/x-font-opentype"},
    {"woff", "application/x-font-woff"},
    {"eot", "application/vnd.ms-fontobject"},
    {"md5", "text/plain"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"rdf", "application/rdf+xml"},
};

}  // namespace

string mime_type_by_extension(std::string_view extension) {
  // Whole keys must be equal, so a prefix does not match: "htm" passes over the "html" row and
  // stops at its own, while "PNG" or ".png" runs through the table without a hit.
  for (const mime_entry& entry : mime_table)
    if (extension == entry.extension) return string(entry.type);
  return string();
}
