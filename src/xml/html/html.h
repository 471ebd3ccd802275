// The HTML department: the CSS colour keywords and the character entity table, and the HTML
// text operations (escaping, entity decoding, tag kinds and display categories).
#pragma once

#include <memory>

#include "containers/map.h"
#include "quelm/application.h"
#include "text/id.h"
#include "text/string.h"
#include "xml/html/entity_resolver.h"

class var;

namespace html {

// Display categories.
enum display : int {
  display_none = 0,
  display_block = 1,
  display_table = 2,
  display_table_cell = 3,
  display_table_row = 4,
  display_inline = 5,
};

class html : virtual public quelm::department {
public:
  // A system colour is stored as this plus the index of the Windows system colour.
  static constexpr uint32 system_colour_base = 0x80000000u;
  static constexpr uint32 system_colour_last = 0x80000018u;

  explicit html(quelm::application* app = nullptr);
  html(const html&) = delete;
  html& operator=(const html&) = delete;
  ~html() override;

  // The department's start: the base step (initialize), then the colour keyword table. The
  // framework runs it as the department's first initialisation step.
  virtual bool on_initialize(void* argument = nullptr);
  bool initialize1() override { return on_initialize(nullptr); }
  bool initialize() override;

  // HTML-escaped text, every character from U+0080 on as a decimal reference; null gives "".
  string encode_entities(const char* text) const;
  // The five special characters replaced ("&" first); other characters stay.
  string escape_special_chars(const char* text) const;
  // Every resolvable reference replaced by its character, each reference read once, left to
  // right; what does not resolve stays.
  string decode_entities(const string& text) const;
  int resolve_entity(const char* text, string& out) const;

  int tag_kind(const id& tag) const;
  int default_display(int kind) const;
  int display_of(const var& value, int kind) const;
  bool is_displayed_kind(int kind) const;
  id compose_property(const id& property, const id& suffix) const;

  // The value of a colour keyword (lower case), false when it is none.
  bool find_colour(const string& keyword, uint32& value) const;
  // The colour a system colour index shows here (there is no desktop colour scheme to ask:
  // the standard scheme's colours), as 0x00BBGGRR.
  static uint32 system_colour(uint32 index);

  const HTMLEntityResolver::CharEntityRefs& entities() const { return *m_entities; }

private:
  void fill_colour_table();

  map<string, const string&, uint32, uint32> m_colours;
  std::unique_ptr<HTMLEntityResolver::CharEntityRefs> m_entities;
};

// The HTML department of the application: its system's, made and initialised there on first use
// when the system has none yet. Objects of no system share one of the process.
html& get_html(quelm::application* app = nullptr);

}  // namespace html
