#include "core/output_file.h"

#include "core/output_target.h"

namespace varniskii {

int check_output(const std::string& path) {
  OutputTarget target;
  return resolve_output(path, target);
}

int save_output(const BytePieces& bytes, const std::string& path,
                PendingTemporary* pending) {
  // Resolved again at the time of writing: the target may have changed
  // since a check made before a long walk.
  OutputTarget target;
  if (int e = resolve_output(path, target)) return e;
  if (target.kind == OutputTarget::Kind::kStream)
    return write_stream(bytes, target);
  return replace_target(bytes, target, pending);
}

}  // namespace varniskii
