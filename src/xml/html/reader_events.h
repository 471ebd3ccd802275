// What the HTML tag reader tells its handler, in document order. Setting abort stops the
// parse; every operation has a body that does nothing.
#pragma once

#include "text/string.h"

class lite_html_tag;

class IHTMLReaderEvents {
public:
  virtual void on_parse_begin(uint64 app_data, bool& abort) {
    (void)app_data;
    abort = false;
  }
  virtual void on_tag_start(const lite_html_tag& tag, uint64 app_data, bool& abort) {
    (void)tag;
    (void)app_data;
    abort = false;
  }
  virtual void on_tag_end(const lite_html_tag& tag, uint64 app_data, bool& abort) {
    (void)tag;
    (void)app_data;
    abort = false;
  }
  virtual void on_text(const string& text, uint64 app_data, bool& abort) {
    (void)text;
    (void)app_data;
    abort = false;
  }
  virtual void on_comment(const string& text, uint64 app_data, bool& abort) {
    (void)text;
    (void)app_data;
    abort = false;
  }
  virtual void on_parse_end(uint64 app_data, bool aborted) {
    (void)app_data;
    (void)aborted;
  }
  virtual ~IHTMLReaderEvents() = default;
};
