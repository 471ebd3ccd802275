// html::file: the abstract output target of HTML generation. write goes to write_raw, which a
// concrete output implements; format and format_raw are left to it too.
#pragma once

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

namespace html {

class file : virtual public ::object {
public:
  explicit file(quelm::application* app = nullptr);
  ~file() override;

  // The context object (no reference added); null here.
  virtual ::object* get_context();
  // Calls write_raw.
  virtual void write(const string& text);
  // The output itself: interface_only_exception here (a concrete file overrides it, and may
  // override write too).
  virtual void write_raw(const string& text);
  virtual void format(const char* format_text, ...);
  virtual void format_raw(const char* format_text, ...);
  // Hands what was written on to where the output goes: interface_only_exception here (a
  // concrete file that buffers overrides it).
  virtual void flush();

protected:
  string m_first;
  string m_second;
  smart_pointer<::object> m_context;
};

}  // namespace html
