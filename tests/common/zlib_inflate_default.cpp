#include "common/zip_inflater.h"

// Linked into a second build of a test program so that its cases run on zlib's inflater,
// the one builds without ISA-L use.
namespace {

const bool s_zlib = UseInflateEngine(InflateEngine::Zlib);

} // namespace
