// The ordered (locale, schema) search list of localised texts and files, widened with related
// languages and regions.
#pragma once

#include "containers/comparable_array.h"
#include "object_model/object.h"
#include "object_model/types.h"
#include "text/id.h"
#include "text/string.h"

namespace str::international {

class locale_schema : virtual public object {
public:
  explicit locale_schema(quelm::application* app = nullptr);
  locale_schema(const locale_schema& source);
  locale_schema& operator=(const locale_schema& source);
  ~locale_schema() override;

  // Adds the pair and its widening; the first call fixes the current locale and schema. False
  // when both ids are empty.
  virtual bool add_locale_variant(const id& locale, const id& schema);
  // The owner's right-to-left layout setting decides; without application settings, false.
  virtual bool finalize();
  // Closure, parent locales, right-to-left pairs and the standard fallback.
  virtual bool finalize(bool right_to_left);

  // Appends (locale, schema) and (locale, current schema) when absent; true when the second
  // was appended, else whether the first was.
  bool add_pair(const id& locale, const id& schema);
  // Related locales of a two-letter code.
  void add_region_variants(const char* text, strsize length, const id& schema);
  void add_region_variants(const char* text, const id& schema);
  // The well-known id of a locale piece when it has one, else the interned text.
  static id locale_id(const char* text, strsize length);
  // The schema's text followed by "_rl", interned once per schema.
  static id right_to_left_schema(const id& schema);

  int get_count() const { return m_locales.get_size(); }
  const id& locale_at(int i) const { return m_locales[i]; }
  const id& schema_at(int i) const { return m_schemas[i]; }
  int find_pair(const id& locale, const id& schema) const;

  bool m_standard_fallback_off;
  bool m_keep_given_schema;
  id m_current_locale;
  id m_current_schema;
  comparable_array<id> m_locales;
  comparable_array<id> m_schemas;

private:
  bool append_if_absent(const id& locale, const id& schema);
};

}  // namespace str::international
