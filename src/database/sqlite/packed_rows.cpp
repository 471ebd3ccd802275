// Rows kept as bytes until a cell is read.
#include "database/sqlite/packed_rows.h"

namespace sqlite {

void packed_rows::clear() {
  m_bytes.clear();
  m_cells.clear();
  m_row_starts.clear();
}

std::size_t packed_rows::row_size(std::size_t row) const {
  if (row >= m_row_starts.size()) return 0;
  // A row ends where the next one starts, and the last row ends with the cells. With starts 0, 3
  // and 8 cells in all, row 0 has 3 cells and row 1 has 5.
  const std::size_t end = row + 1 < m_row_starts.size() ? m_row_starts[row + 1] : m_cells.size();
  return end - m_row_starts[row];
}

var packed_rows::cell(std::size_t row, std::size_t column) const {
  if (column >= row_size(row)) return var();
  const slot& s = m_cells[m_row_starts[row] + column];
  // The marker length keeps a NULL apart from an empty text, whose length is 0.
  if (s.length == null_length) {
    var null_value;
    null_value.set_type(var::type_null, false);
    return null_value;
  }
  // Cells lie in the buffer with no terminator between them, so the length must be passed.
  return var(string(m_bytes.data() + s.offset, static_cast<strsize>(s.length)));
}

void packed_rows::unpack(::database::query_data& rows) const {
  rows.clear();
  rows.reserve(m_row_starts.size());
  for (std::size_t r = 0; r < m_row_starts.size(); ++r) {
    ::database::record row;
    const std::size_t n = row_size(r);
    row.reserve(n);
    for (std::size_t c = 0; c < n; ++c) row.push_back(cell(r, c));
    rows.push_back(std::move(row));
  }
}

}  // namespace sqlite
