/*
 * Picks the folder for the signature files and creates it when needed. signature_folder gathers
 * the facts from the file system and environment and passes them to choose_signature_folder, which
 * decides from its arguments alone. Folder paths keep a trailing slash throughout: file names are
 * appended directly, and make_signature_folder needs it to reach the last level.
 */
#include "core/program_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/posix_support.h"
#include "core/signature_file.h"

namespace varniskii {

namespace {

bool absolute(const char* path) { return path && path[0] == '/'; }

// Folders whose files belong to the package manager.
bool system_folder(const std::string& dir) {
  // The slash after "/usr" keeps a folder such as "/usrdata/" out; "/bin/" and "/sbin/" match only
  // as a whole, not their subfolders.
  return dir.starts_with("/usr/") || dir == "/bin/" || dir == "/sbin/";
}

// $HOME, or the password database's home when HOME is unset.
const char* home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, but a relative one is returned and left for
  // choose_signature_folder to reject.
  if (home && *home) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_dir : nullptr;
}

}  // namespace

std::string program_directory() {
  std::string path;
  if (read_link("/proc/self/exe", path) != 0) return "./";
  return path.substr(0, path.rfind('/') + 1);
}

SignatureFolder choose_signature_folder(const std::string& program_dir,
                                        bool database_beside,
                                        bool folder_writable,
                                        const char* xdg_data_home,
                                        const char* home) {
  // A database beside the program wins even in a system or read-only folder.
  if (database_beside || (folder_writable && !system_folder(program_dir)))
    return {program_dir, true};
  std::string data;
  if (absolute(xdg_data_home))
    data = xdg_data_home;
  else if (absolute(home))
    data = std::string(home) + (std::string(home) == "/" ? "" : "/") +
           ".local/share";
  else
    return {program_dir, true};
  if (data.back() != '/') data += '/';
  return {data + "varniskii/", false};
}

SignatureFolder signature_folder() {
  const std::string dir = program_directory();
  const bool database_beside =
      ::access((dir + kDatabaseName).c_str(), F_OK) == 0;
  const bool writable = ::access(dir.c_str(), W_OK) == 0;
  return choose_signature_folder(dir, database_beside, writable,
                                 std::getenv("XDG_DATA_HOME"), home_folder());
}

int make_signature_folder(const SignatureFolder& folder) {
  // A folder beside the program already exists, so nothing is made.
  if (folder.beside_program) return 0;
  // Each missing level in turn, from the top.
  for (std::size_t slash = folder.path.find('/', 1);
       slash != std::string::npos; slash = folder.path.find('/', slash + 1)) {
    const std::string level = folder.path.substr(0, slash);
    // EEXIST is normal for the upper levels, but mkdir also gives it for a plain file, so the stat
    // below confirms that the result is a folder.
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (::stat(folder.path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace varniskii
