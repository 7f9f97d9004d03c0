// The scan command, Button1's work once a folder is chosen: walks the
// folder and, below the rows already in ListView1, lists each file whose
// key is in graysoft.txt in the program directory with the grayware's
// name (scan_folder). TForm1 asks for the folder and starts the run
// (run_command).
#pragma once

#include <string>

#include "ui/command_flow.h"

namespace varniskii {

class TForm1;

// folder is an existing directory; Button1 reads "停止" and the stop flag
// is clear. The status line as scan_folder leaves it.
void scan_command(TForm1& form, const std::string& folder);

}  // namespace varniskii
