// The program directory, and where the signature files live: beside the
// program when it runs from a folder of its own (portable use, the build
// tree, the Windows folder), else in the user's data folder.
#pragma once

#include <string>

namespace varniskii {

// The folder of the running program file, with its trailing "/" ("\" on
// Windows).
std::string program_directory();

// The folder that holds graysoft.txt and newgraysoft.txt, with its
// trailing separator.
struct SignatureFolder {
  std::string path;
  bool beside_program = true;
};

// The signature folder of this process. On Windows always the program's
// folder. On POSIX, beside the program when graysoft.txt is there, or when
// the program's folder is writable and lies outside the system's folders
// (/usr, /bin, /sbin, owned by the package manager even where root may
// write); else the user's data folder, $XDG_DATA_HOME/varniskii/ (default
// ~/.local/share/varniskii/), which may not exist yet.
SignatureFolder signature_folder();

#ifndef _WIN32
// The rule of signature_folder apart from the file system. xdg_data_home
// and home are the environment's values (null when unset); a relative one
// is ignored, as the XDG base directory rules say. With no usable data
// folder at all the program's folder is kept.
SignatureFolder choose_signature_folder(const std::string& program_dir,
                                        bool database_beside,
                                        bool folder_writable,
                                        const char* xdg_data_home,
                                        const char* home);
#endif

// Creates folder.path and its missing parents (mode 0700: the user's
// data) unless the folder is beside the program. 0 or an errno value.
int make_signature_folder(const SignatureFolder& folder);

}  // namespace varniskii
