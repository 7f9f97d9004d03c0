// A quick test, before libarchive is asked, whether bytes may be an
// archive: libarchive's own detection runs a dozen bidders, some of which
// search PE files for self-extractor data at length, and costs far more
// than keying a file. This looks only where archives announce themselves:
// the magic numbers at the start of each format and filter the reader
// supports (ustar at 257, CD001 at 32769), and, in a PE file, the first
// 4 KiB of the data appended after its sections, where self-extractors put
// the archive. False positives are fine (libarchive decides); what hides
// from all of these (an old tar without the ustar mark, a self-extractor
// whose archive starts more than 4 KiB into its appended data) is not
// opened.
#pragma once

#include <cstdint>

#include "core/byte_source.h"

namespace varniskii {

bool may_be_archive(ByteSource& bytes, std::uint64_t size);

}  // namespace varniskii
