// What the XML tests share: documents made or parsed for a test, and framework texts as std::string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "containers/smart_pointer.h"
#include "xml/document.h"

inline std::string text_of(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

// An empty document, reading with the given options (the department's when none are given).
inline smart_pointer<xml::document> make_document(xml::parse_options* options = nullptr) {
  return smart_pointer<xml::document>(adopt_new(new xml::document(nullptr, options)));
}

// A document loaded from the text; the load must succeed.
inline smart_pointer<xml::document> parsed(const char* text) {
  smart_pointer<xml::document> d = make_document();
  EXPECT_TRUE(d->load(text));
  return d;
}
