// What the two commands do with the core once a folder is chosen: the
// scan (walk, graysoft.txt, matching into rows) and the signature file
// (walk, save newgraysoft.txt), each ending with its text on the status
// line. The command controller runs them; the captions, the folder
// chooser and the file manager are its part.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/command_host.h"
#include "app/texts.h"
#include "core/matcher.h"
#include "core/program_dir.h"
#include "core/signature_line.h"

namespace varniskii {

// Walks folder with the pattern "*.*" into lines, the window as host.
using FolderWalk =
    std::function<void(const std::string& folder,
                       std::vector<SignatureLine>& lines)>;

// The scan of folder (an existing directory; the stop flag is clear):
// gives add_row each collected line whose key is in files.path +
// graysoft.txt, with the grayware's name. True when it ran to its end;
// false when a Stop ended it (the nested click restored the caption).
// Leaves on the status line the walk's last progress text, or, when
// graysoft.txt could not be read, why: kUtf16DatabaseStatus,
// kNoDatabaseStatus or kUnreadableDatabaseStatus (or, away from the
// program, the same naming the file); when the walk could not
// read something, "无法读取 N 个文件或目录" takes the place of the progress
// text (or follows the database's text).
bool scan_folder(CommandHost& host, const SignatureFolder& files,
                 const std::string& folder, const FolderWalk& walk,
                 const MatchSink& add_row);

// The signature file of folder (an existing directory; the stop flag is
// clear): saves what the walk collected, also after a Stop, as
// files.path + newgraysoft.txt, making a data folder that is missing;
// nothing collected writes nothing. Leaves kGeneratedStatus, or
// kNotWrittenStatus when the save failed (away from the program, each
// names the whole path instead: "已生成文件PATH", "无法写入文件PATH"),
// followed by "；无法读取 N 个文件或目录" when the walk could not read
// something, and by "；N" kNamelessLinesNote when N lines written name no
// file, their paths holding characters the ANSI code page lacks.
void sign_folder(CommandHost& host, const SignatureFolder& files,
                 const std::string& folder, const FolderWalk& walk);

}  // namespace varniskii
