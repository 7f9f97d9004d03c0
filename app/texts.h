// The window's texts, the same in the Qt and the Win32 window: captions,
// prompts, column titles, the help lines and the status texts, as UTF-8.
// Each window turns them into its toolkit's strings.
#pragma once

namespace varniskii {

// The form's caption carries the version CMake's project states.
inline constexpr char kFormCaption[] = "VarniskII " VARNISKII_VERSION;

inline constexpr char kScanTabCaption[] = "扫描";
inline constexpr char kAboutTabCaption[] = "关于";

inline constexpr char kScanCaption[] = "扫描";
inline constexpr char kSignCaption[] = "创建灰色特征文件";
inline constexpr char kStopCaption[] = "停止";
inline constexpr char kHelpCaption[] = "说明";
inline constexpr char kSourceCaption[] = "信息源";
inline constexpr char kSponsorCaption[] = "赞助我们，金额不限，帐户";

inline constexpr char kScanPrompt[] = "请选择要检测软件目录";
inline constexpr char kSignPrompt[] = "请选择有灰色软件目录";

// The result list's columns: the matched file, the grayware's name.
inline constexpr const char* kColumnTitles[] = {"文件名", "灰色软件名"};

// The help box, a line each; each window joins them its own way.
inline constexpr const char* kHelpLines[] = {
    "请将要检测的软件解压到一个目录下再扫描",
    "自升级定义说明，将有捆绑的软件放到一个目录里，",
    "用本软件制作灰色特征库选择后生成一个文件newgraysoft.txt",
    "用计事本将该文件中|之前文件名改成灰色软件名称",
};

// The status text before each path the walk examines: "计算 " (Computing).
inline constexpr char kComputingPrefix[] = "计算 ";

// Why a scan matched nothing in graysoft.txt beside the program.
inline constexpr char kUtf16DatabaseStatus[] =
    "graysoft.txt 是 UTF-16 编码，请另存为 ANSI 或 UTF-8";
inline constexpr char kNoDatabaseStatus[] = "本软件目录下没有graysoft.txt";
inline constexpr char kUnreadableDatabaseStatus[] = "无法读取文件graysoft.txt";
// The same away from the program, each followed by the file's whole path.
inline constexpr char kNoFileStatus[] = "没有文件";
inline constexpr char kUnreadableFileStatus[] = "无法读取文件";

// The signature file's outcome beside the program.
inline constexpr char kGeneratedStatus[] =
    "已生成文件在本软件目录下newgraysoft.txt";
inline constexpr char kNotWrittenStatus[] = "无法写入文件newgraysoft.txt";
// The same away from the program, each followed by the file's whole path.
inline constexpr char kGeneratedAtStatus[] = "已生成文件";
inline constexpr char kNotWrittenAtStatus[] = "无法写入文件";

// What the walk could not read: "无法读取 N 个文件或目录", after another
// status text following kStatusSeparator.
inline constexpr char kUnreadableCountBefore[] = "无法读取 ";
inline constexpr char kUnreadableCountAfter[] = " 个文件或目录";
inline constexpr char kStatusSeparator[] = "；";
// After a count: lines whose paths the ANSI code page cannot hold.
inline constexpr char kNamelessLinesNote[] =
    " 行不指向任何文件（路径含 ANSI 代码页没有的字符）";

}  // namespace varniskii
