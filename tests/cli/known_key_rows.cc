/*
 * Reads the tab-separated table line by line into memory, keeping file order and duplicates.
 */
#include "tests/cli/known_key_rows.h"

#include <fstream>
#include <sstream>

namespace varniskii::test {

// A table that cannot be opened yields an empty vector, not an error.
std::vector<KnownKeyRow> read_known_key_rows() {
  std::vector<KnownKeyRow> rows;
  std::ifstream in(VARNISKII_TEST_DATA "/known-keys.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    KnownKeyRow row;
    std::string size;
    std::getline(fields, row.source, '\t');
    std::getline(fields, row.file, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, row.key, '\t');
    // Throws when the third column is missing or not numeric.
    row.size = std::stoll(size);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace varniskii::test
