// The signature-file command, Button4's work once a folder is chosen:
// walks the folder, saves every signature line it collected as
// newgraysoft.txt in the program directory, says so on the status line
// and opens that directory in the file manager. TForm1 asks for the
// folder and starts the run (run_command).
#pragma once

#include <string>

namespace varniskii {

class TForm1;

inline constexpr char kSignCaption[] = "创建灰色特征文件";
inline constexpr char kSignPrompt[] = "请选择有灰色软件目录";

// folder is an existing directory; Button4 reads "停止" and the stop flag
// is clear. A stopped walk still saves what it collected. When the walk
// could not read something, the status text ends in
// "；无法读取 N 个文件或目录".
void sign_command(TForm1& form, const std::string& folder);

}  // namespace varniskii
