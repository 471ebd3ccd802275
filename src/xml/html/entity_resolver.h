// Character entity references of HTML: the table of named entities and the resolution of one
// reference (named, decimal or hexadecimal) at the start of a text.
#pragma once

#include "containers/map.h"
#include "object_model/object.h"
#include "text/string.h"

class HTMLEntityResolver {
public:
  // Entity name (compared with case) to its character code: the five markup characters and
  // the Latin-1 entities of HTML 4.01.
  class CharEntityRefs : virtual public object {
  public:
    CharEntityRefs();
    ~CharEntityRefs() override;
    // The code of a name; false when the table has no such name.
    bool lookup(const string& name, uint32& code) const;
    int get_count() const { return m_table.get_count(); }

  private:
    map<string, const string&, uint32, uint32> m_table;
  };

  // Resolves the reference at the start of the text (after white space) into out as UTF-8;
  // the characters consumed up to and including its ";", 0 when no reference resolves there.
  static int resolve_entity(const char* text, string& out, const CharEntityRefs& table);
};
