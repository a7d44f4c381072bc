/*
 * Parses a text cell as a whole number.
 */
#include "server/store/SqlConnection.h"

#include <charconv>

#include "server/store/SqlError.h"

namespace server::store {

int64_t SqlRow::Int(size_t i) const {
  const auto& cell = cells_.at(i);
  if (!cell) throw SqlError(SqlError::Kind::Other, "a number column is NULL");
  int64_t out = 0;
  const char* end = cell->data() + cell->size();
  auto [ptr, ec] = std::from_chars(cell->data(), end, out);
  // from_chars stops at the first other character, so "12a" leaves ptr before end and is refused,
  // as is an overflowing number.
  if (ec != std::errc() || ptr != end)
    throw SqlError(SqlError::Kind::Other, "a number column holds text");
  return out;
}

}  // namespace server::store
