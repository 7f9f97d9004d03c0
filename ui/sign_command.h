// The signature-file command, Button4's work once a folder is chosen:
// walks the folder, saves every signature line it collected as
// newgraysoft.txt in the program directory (sign_folder), says so on the
// status line and opens that directory in the file manager. TForm1 asks
// for the folder and starts the run (run_command).
#pragma once

#include <string>

#include "ui/command_flow.h"

namespace varniskii {

class TForm1;

// folder is an existing directory; Button4 reads "停止" and the stop flag
// is clear. A stopped walk still saves what it collected.
void sign_command(TForm1& form, const std::string& folder);

}  // namespace varniskii
