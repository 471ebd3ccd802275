// The HTML output interface.
#include "streams/html_file.h"

#include "object_model/exception/exception.h"

namespace html {

// Supplies the defaults of an HTML output: write forwards to write_raw, which throws here as the
// format calls and flush do, so overriding write_raw alone is enough to make write work.
file::file(quelm::application* app) : object(app) {}

file::~file() = default;

::object* file::get_context() { return m_context.get(); }

void file::write(const string& text) { write_raw(text); }

void file::write_raw(const string&) { throw interface_only_exception(get_app()); }

void file::format(const char*, ...) { throw interface_only_exception(get_app()); }

void file::format_raw(const char*, ...) { throw interface_only_exception(get_app()); }

void file::flush() { throw interface_only_exception(get_app()); }

}  // namespace html
