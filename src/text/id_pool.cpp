// The well-known id table: the 208 texts in their fixed order and the process's pool.
#include "text/id_pool.h"

#include "object_model/exception/exception.h"
#include "object_model/object.h"

namespace {
// The index in this array is the public position, so inserting or moving a text shifts the
// positions after it. The pos_ constants in the header must stay in step: "en" sits at 85 and
// pos_en is 85. A text may stand twice: "br" is at 71 as a locale and at 152 as an HTML tag.
// Interning gives both positions the same id, so comparing ids can't tell the two apart.
constexpr const char* well_known_texts[id_pool::count] = {
    "eu", "uk", "fi", "gr", "nl", "be", "it", "cz", "dk", "en-uk",                        // 0
    "lu", "ie", "no", "cy", "su", "lv", "li", "hu", "sk", "si",                           // 10
    "ro", "kz", "ru", "pl", "tr", "ee", "asia", "vn", "in", "kg",                         // 20
    "kr", "my", "ph", "sg", "zh", "sy", "ps", "ar", "bo", "cl",                            // 30
    "co", "gs", "py", "uy", "ve", "amdesur", "au", "oceania", "nz", "tl",                 // 40
    "ug", "sc", "cm", "za", "africa", "us", "caribe", "ht", "cu", "tc",                   // 50
    "centralam", "bz", "america", "cc", "se", "sv-se", "sv", "at", "de-at", "de",         // 60
    "de-de", "br", "pt-br", "pt", "es", "cn", "zh-cn", "zh-tw", "hk", "ja",               // 70
    "jp", "ja-jp", "fr", "fr-dorv", "zelq", "en", "en-us", "en-dorv", "_std", "pe",       // 80
    "mx", "ec", "tw", "earth", "vg", "ae", "il", "http_host", "http_version",             // 90
    "http_status_code",                                                                   // 99
    "http_status", "http_method", "http_protocol", "http_referer", "https",               // 100
    "query_string", "content-length", "content-type", "connection", "location",           // 105
    "set-cookie", "cookie", "cache-control", "pragma", "expires",                         // 110
    "host", "referer", "close", "put", "remote_addr",                                     // 115
    "request_uri", "accept-encoding", "content-encoding", "keep-alive", "user-agent",     // 120
    "from", "accept-language", "accept", "none", "unknown",                               // 125
    "new", "initial", "html", "head", "title", "meta", "link", "style", "script", "body", // 130
    "span", "h1", "h2", "h3", "h4", "h5", "p", "table", "tbody", "tr",                    // 140
    "td", "div", "br", "form", "input", "select", "option", "img", "font", "li",          // 150
    "a", "strong", "class", "display", "margin", "border", "padding", "block", "inline",  // 160
    "table-row",                                                                          // 169
    "table-cell", "margin-left", "margin-top", "margin-right", "margin-bottom",           // 170
    "border-left", "border-top", "border-right", "border-bottom", "padding-left",         // 175
    "padding-top", "padding-right", "padding-bottom", "-left", "-top",                    // 180
    "-right", "-bottom", "-width", "-left-width", "-top-width",                           // 185
    "-right-width", "-bottom-width", "-color", "-left-color", "-top-color",               // 190
    "-right-color", "-bottom-color", "border-width", "border-left-width",                 // 195
    "border-top-width",                                                                   // 199
    "border-right-width", "border-bottom-width", "border-color", "border-left-color",     // 200
    "border-top-color", "border-right-color", "border-bottom-color",                      // 204
    "system_startup_checkbox",                                                            // 207
};
static_assert(sizeof(well_known_texts) / sizeof(well_known_texts[0]) == id_pool::count);
}  // namespace

// Fills the table by interning each text through the process's id space, so an entry equals an id
// made elsewhere from the same text, and the comparison needs only the two words.
id_pool::id_pool() {
  for (id& entry : m_ids) entry = id::empty();
  // Fetching the space here creates it when it doesn't exist yet, before the first text is
  // interned.
  id_space& space = get_id_space();
  for (int i = 0; i < count; ++i) m_ids[i] = space.get_id(well_known_texts[i]);
}

const id& id_pool::at(int position) const {
  // Position 207 is the last valid one; 208 and -1 throw. The subscript operator makes no such
  // test, so it suits the fixed pos_ constants and this method suits computed positions.
  if (position < 0 || position >= count) throw index_out_of_bounds(get_thread_app(), position, "id_pool");
  return m_ids[position];
}

// Reads the constant table directly, so it works without building the pool or the id space. An
// outside position gives null here instead of an exception.
const char* id_pool::text_of(int position) {
  return position >= 0 && position < count ? well_known_texts[position] : nullptr;
}

const id_pool& id_pool::get() {
  // A function-local static is built once even when several threads arrive together. If the
  // constructor throws, the next call tries again. References handed out by the pool stay valid as
  // long as this static lives.
  static const id_pool pool;
  return pool;
}

string default_locale_text() { return string("en"); }
string get_default_locale() { return string("en"); }
