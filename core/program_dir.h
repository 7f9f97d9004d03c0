// The program directory: where the running program file lies, with its
// trailing "/" ("\" on Windows). Both signature files live there.
#pragma once

#include <string>

namespace varniskii {

std::string program_directory();

}  // namespace varniskii
