#pragma once

#include <zip.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zipcomponent {

// libzip checks the CRC of every WinZip AES entry of 20 bytes or more, but
// AE-2 entries (7-Zip writes nothing else) store no CRC: their integrity is
// the authentication code. Such an entry is read here: decrypted,
// authenticated and inflated by our own code.
bool NeedsOwnAesRead(const zip_stat_t& st);

// Reads such an entry to its end with `password`, as ReadEntry does: 0,
// -1 when the sink stopped, or the reason the entry failed (kFailPassword
// for a wrong password, kFailCorrupt when the authentication code or the
// data are wrong).
int ReadAesEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const std::string& password,
                 const std::function<bool(const char*, size_t)>& sink);

}  // namespace zipcomponent
