// database::id: the key under which a data client stores a value (one framework id).
#pragma once

#include "text/id.h"
#include "text/string.h"

namespace database {

class id {
public:
  id() = default;
  id(const ::id& value) : m_id(value) {}  // NOLINT: keys are made from ids everywhere
  // The name is interned, so two keys of one name hold the same id; null gives the null id.
  id(const char* name) : m_id(name == nullptr ? ::id() : ::id(name)) {}  // NOLINT
  id(const string& name) : m_id(name) {}                                  // NOLINT
  id(const id&) = default;
  id& operator=(const id&) = default;
  virtual ~id() = default;

  virtual ::id get_id() const { return m_id; }
  virtual void set_id(uint32 kind_low, uint32 kind_high, uint32 body_low, uint32 body_high);
  virtual bool is_empty() const { return m_id.is_empty(); }

  // "(null)", the text, or the decimal number.
  string get_text() const { return m_id.to_string(); }

  friend bool operator==(const id& a, const id& b) noexcept { return a.m_id == b.m_id; }
  // Two texts are joined, a text and a number joined with ".", two numbers added.
  id operator+(const id& other) const;

  ::id m_id;
};

}  // namespace database
