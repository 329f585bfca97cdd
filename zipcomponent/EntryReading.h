#pragma once

#include <zip.h>

#include <cstddef>
#include <functional>

namespace zipcomponent {

bool EntryEncrypted(const zip_stat_t& st);
// Whether libzip can decompress and decrypt the entry at all.
bool EntryReadable(const zip_stat_t& st);
// Reads an entry to its end: CRC and authentication are checked only by the
// read that reaches it. `sink` gets every block; false from it stops.
// 0, -1 when the sink stopped, or the reason the entry failed.
int ReadEntry(zip_file_t* zf, const std::function<bool(const char*, size_t)>& sink);

}  // namespace zipcomponent
