// sqlite::packed_rows: the rows of a query as the engine handed them over, every cell's bytes in
// one buffer that the next query reuses. A cell becomes a var only when it is read, so walking a
// large result costs one copy of its bytes, not a var per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/fields.h"
#include "values/var.h"

namespace sqlite {

class packed_rows {
public:
  // Keeps the buffers' storage for the next query.
  void clear();
  void begin_row() { m_row_starts.push_back(static_cast<std::uint32_t>(m_cells.size())); }
  void add_null() { m_cells.push_back({static_cast<std::uint64_t>(m_bytes.size()), null_length}); }
  void add_text(const char* text, int length) {
    m_cells.push_back({static_cast<std::uint64_t>(m_bytes.size()), length});
    m_bytes.append(text, static_cast<std::size_t>(length));
  }

  std::size_t row_count() const { return m_row_starts.size(); }
  std::size_t row_size(std::size_t row) const;
  // The null kind for a NULL, else a text var; an unset var outside the rows.
  var cell(std::size_t row, std::size_t column) const;
  // Every row as vars, in order.
  void unpack(::database::query_data& rows) const;

private:
  static constexpr std::int32_t null_length = -1;
  struct slot {
    std::uint64_t offset;
    std::int32_t length;
  };
  std::string m_bytes;
  std::vector<slot> m_cells;
  std::vector<std::uint32_t> m_row_starts;
};

}  // namespace sqlite
