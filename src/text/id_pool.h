// The table of well-known ids: texts the framework compares often, interned once and taken by
// their fixed position.
#pragma once

#include "object_model/types.h"
#include "text/id.h"
#include "text/string.h"

class id_pool {
public:
  static constexpr int count = 208;

  // Positions callers address by name; the table's order is part of the interface.
  enum position : int {
    pos_se = 64,
    pos_sv_se = 65,
    pos_sv = 66,
    pos_at = 67,
    pos_de_at = 68,
    pos_de = 69,
    pos_de_de = 70,
    pos_br = 71,
    pos_pt_br = 72,
    pos_pt = 73,
    pos_es = 74,
    pos_cn = 75,
    pos_zh_cn = 76,
    pos_zh_tw = 77,
    pos_hk = 78,
    pos_ja = 79,
    pos_jp = 80,
    pos_ja_jp = 81,
    pos_fr = 82,
    pos_fr_dorv = 83,
    pos_en = 85,
    pos_en_us = 86,
    pos_en_dorv = 87,
    pos_std = 88,
    pos_pe = 89,
    pos_mx = 90,
    pos_ec = 91,
    pos_tw = 92,
  };

  // Every entry interned, in position order, through the process's id space.
  id_pool();

  const id& operator[](int position) const { return m_ids[position]; }
  const id& at(int position) const;  // index_out_of_bounds outside [0, count)

  // The text of each position as the table is built from.
  static const char* text_of(int position);

  // The pool of the process. The system object that holds it comes later; until then the one
  // pool is built on first use (after the id space, which outlives it).
  static const id_pool& get();

private:
  id m_ids[count];
};

// The default locale text, "en", as a new string.
string default_locale_text();
string get_default_locale();
