#include "core/program_dir.h"

#include <windows.h>

#include <vector>

#include "core/win32_support.h"

namespace varniskii {

std::string program_directory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".\\";
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      // Up to and including the last "\" or ":".
      path.erase(path.find_last_of(L"\\:") + 1);
      return utf8_name(path.c_str());
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The Windows folder is the user's own wherever it was unzipped: the files
// stay beside the program.
SignatureFolder signature_folder() { return {program_directory(), true}; }

int make_signature_folder(const SignatureFolder&) { return 0; }

}  // namespace varniskii
