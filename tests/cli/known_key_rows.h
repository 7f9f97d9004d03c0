// The rows of tests/data/known-keys.tsv: keys computed independently for
// real PE files from Debian and npm packages. Columns: source ("Debian
// PACKAGE VERSION" or "npm PACKAGE VERSION"), the file's path inside the
// package, its size, its key; a header line first.
#pragma once

#include <string>
#include <vector>

namespace varniskii::test {

struct KnownKeyRow {
  std::string source;
  std::string file;  // path inside the package
  long long size = 0;
  std::string key;
};

std::vector<KnownKeyRow> read_known_key_rows();

}  // namespace varniskii::test
