/*
 * Tells whether libzip can read an entry at all, and pumps an open entry's data through a caller's
 * sink in 64 KiB blocks, turning a read failure into a failure reason.
 */
#include "zipcomponent/EntryReading.h"

#include "zipcomponent/ZipCodes.h"

namespace zipcomponent {

bool EntryEncrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

bool EntryReadable(const zip_stat_t& st) {
    // A method that the stat does not vouch for is not held against the entry; the 0 asks about
    // decompression and decryption, not writing.
    const bool methodOk = !(st.valid & ZIP_STAT_COMP_METHOD) || zip_compression_method_supported(st.comp_method, 0);
    const bool cryptOk =
        !EntryEncrypted(st) || zip_encryption_method_supported(static_cast<zip_uint16_t>(st.encryption_method), 0);
    return methodOk && cryptOk;
}

int ReadEntry(zip_file_t* zf, const std::function<bool(const char*, size_t)>& sink) {
    char buffer[1 << 16];
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer, sizeof buffer);
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(zf));
            return code == ZIP_ER_WRONGPASSWD ? kFailPassword : kFailCorrupt;
        }
        if (n == 0) return 0;
        if (!sink(buffer, static_cast<size_t>(n))) return -1;
    }
}

}  // namespace zipcomponent
