// scalar<int64>: a 64-bit value kept by a scalar_source under an id, assigned through the source
// within the source's range, with a change notice to the source's listener.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

class scalar_source;

class scalar_listener {
 public:
  virtual ~scalar_listener() = default;
  // The change notice: the source, the scalar id, the new value and 0.
  virtual void on_set_scalar(scalar_source* source, int32 id, int64 value, int64 extra) = 0;
};

class scalar_source {
 public:
  virtual ~scalar_source() = default;
  virtual void set_scalar(int32 id, int64 value, int64 extra) = 0;
  virtual int64 get_scalar_minimum(int32 id) const = 0;
  virtual int64 get_scalar(int32 id) const = 0;
  virtual int64 get_scalar_maximum(int32 id) const = 0;

  // Whether value lies between the id's minimum and maximum, both included.
  bool in_range(int32 id, int64 value) const {
    return value >= get_scalar_minimum(id) && value <= get_scalar_maximum(id);
  }

  scalar_listener* m_plistener = nullptr;
};

template <class T>
class scalar;

// What a scalar answers about its place in its range, whatever its value type.
class scalar_base {
 public:
  virtual ~scalar_base() = default;
  // (value − minimum) ÷ (maximum − minimum); the default when the scalar is unbound (no source or
  // id 0) or its range is empty, without reading the value then.
  virtual double get_rate(double default_rate) const = 0;
  // Sets minimum + the truncated (maximum − minimum) × rate; false, setting nothing, when the
  // scalar is unbound or the rate lies outside 0 to 1.
  virtual bool set_rate(double rate, int64 context) = 0;

  string m_text;
};

template <>
class scalar<int64> : public scalar_base {
 public:
  scalar() = default;
  scalar(scalar_source* source, int32 id) : m_psource(source), m_id(id) {}

  double get_rate(double default_rate) const override;
  bool set_rate(double rate, int64 context) override;
  // The value (0 when unbound) through the type-checked formatter.
  virtual string to_text(const char* format) const;

  // Nothing happens when the scalar is unbound or the value is out of the source's range.
  scalar& operator=(int64 value) {
    if (m_psource == nullptr || m_id == 0) return *this;
    if (!m_psource->in_range(m_id, value)) return *this;
    m_psource->set_scalar(m_id, value, 0);
    if (m_psource->m_plistener != nullptr) m_psource->m_plistener->on_set_scalar(m_psource, m_id, value, 0);
    return *this;
  }
  // The value the source holds; 0 when unbound.
  int64 get() const { return m_psource != nullptr && m_id != 0 ? m_psource->get_scalar(m_id) : 0; }

  scalar_source* m_psource = nullptr;
  int32 m_id = 0;
};
