// io_uring is Linux's: elsewhere the walk reads every file the plain way,
// as on a Linux kernel that refuses io_uring.
#include <cerrno>

#include "core/file_fingerprint.h"
#include "core/uring_fingerprint.h"

namespace varniskii {

struct UringFingerprinter::Impl {};

int uring_support() { return ENOSYS; }

std::unique_ptr<UringFingerprinter> UringFingerprinter::create(int& error,
                                                              RingCalls*) {
  error = ENOSYS;
  return nullptr;
}

UringFingerprinter::~UringFingerprinter() = default;

void UringFingerprinter::run(std::span<const FileRef> files,
                             std::span<FileOutcome> out) {
  auto scratch = std::make_unique<FingerprintScratch>();
  for (std::size_t i = 0; i < files.size(); ++i)
    out[i] = fingerprint_entry(*files[i].dir, files[i].name, *scratch);
}

bool UringFingerprinter::working() const { return false; }

unsigned UringFingerprinter::setup_flags() const { return 0; }

}  // namespace varniskii
