// Small file helpers for tests: whole files in and out as strings, and the
// names in a folder. TempDir and write_file (bytes from PeBuilder) are in
// pe_builder.h.
#pragma once

#include <string>
#include <vector>

namespace varniskii::test {

// The file's bytes; "" if it cannot be read.
std::string read_bytes(const std::string& path);

// Replaces the file with data; throws if it cannot be written.
void put_bytes(const std::string& path, const std::string& data);

// The names in dir (not "." or ".."), sorted; throws if dir cannot be read.
std::vector<std::string> names_in(const std::string& dir);

}  // namespace varniskii::test
