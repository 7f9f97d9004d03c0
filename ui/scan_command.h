// The scan command, Button1's work once a folder is chosen: walks the
// folder and, below the rows already in ListView1, lists each file whose
// key is in graysoft.txt in the program directory with the grayware's
// name. TForm1 asks for the folder and starts the run (run_command).
#pragma once

#include <string>

namespace varniskii {

class TForm1;

inline constexpr char kScanCaption[] = "扫描";
inline constexpr char kScanPrompt[] = "请选择要检测软件目录";
inline constexpr char kUtf16DatabaseStatus[] =
    "graysoft.txt 是 UTF-16 编码，请另存为 ANSI 或 UTF-8";

// folder is an existing directory; Button1 reads "停止" and the stop flag
// is clear. Leaves the walk's last progress text on the status line, or
// kUtf16DatabaseStatus when graysoft.txt could not be read for being UTF-16;
// when the walk could not read something, "无法读取 N 个文件或目录" takes
// the place of the progress text (or follows kUtf16DatabaseStatus).
void scan_command(TForm1& form, const std::string& folder);

}  // namespace varniskii
