/*
 * Finds the running program's folder by cutting its /proc/self/exe link after the last slash.
 */
#include "core/program_dir.h"

#include "core/file_io.h"

namespace varniskii {

std::string program_directory() {
  std::string path;
  if (read_link("/proc/self/exe", path) != 0) return "./";
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace varniskii
