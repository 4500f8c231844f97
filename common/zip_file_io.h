#pragma once

#include <minizip/ioapi.h>

// File functions for minizip that read ahead in large blocks with pread. minizip seeks
// before every 16 KiB it reads; through stdio each of those is a system call of its own,
// and together they cost as much as a good part of inflating. Read-only; one block of
// memory per open archive.
zlib_filefunc64_def ReadAheadFileFunctions();
