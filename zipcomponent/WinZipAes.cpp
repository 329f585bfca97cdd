/*
 * Decrypts AES-encrypted zip entries from libzip's raw bytes for the entries NeedsOwnAesRead
 * picks. ReadAesEntry derives keys with PBKDF2 from the leading salt and checks the password
 * verifier. It then feeds each chunk of ciphertext to an HMAC-SHA1, decrypts it with CounterMode,
 * and passes it to Output, which inflates deflated data for the sink. At the end it checks the
 * stored authentication code and the output size.
 */
#include "zipcomponent/WinZipAes.h"

#include "zipcomponent/ZipCodes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zipcomponent {

namespace {

constexpr size_t kAuthCodeSize = 10;
constexpr size_t kVerifierSize = 2;
constexpr int kIterations = 1000;

// Key size in bytes for each AES strength; 0 marks a method that is not AES, which NeedsOwnAesRead
// tests for.
size_t KeySize(uint16_t method) {
    switch (method) {
        case ZIP_EM_AES_128: return 16;
        case ZIP_EM_AES_192: return 24;
        case ZIP_EM_AES_256: return 32;
        default: return 0;
    }
}

// ECB applied to single counter blocks builds counter mode by hand. Start turns padding off, so
// each 16-byte block encrypts to exactly 16 bytes.
const EVP_CIPHER* EcbCipher(size_t keySize) {
    return keySize == 16 ? EVP_aes_128_ecb() : keySize == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// AES in counter mode as WinZip uses it: a little-endian counter from 1.
class CounterMode {
public:
    bool Start(const unsigned char* key, size_t keySize) {
        m_ctx.reset(EVP_CIPHER_CTX_new());
        return m_ctx && EVP_EncryptInit_ex(m_ctx.get(), EcbCipher(keySize), nullptr, key, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) == 1;
    }
    bool Apply(unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            // m_used starts at 16, so the very first byte already makes the first keystream block.
            if (m_used == sizeof m_stream && !NextBlock()) return false;
            data[i] ^= m_stream[m_used++];
        }
        return true;
    }

private:
    bool NextBlock() {
        // Increments the counter as a little-endian number, carrying into the next byte only when
        // a byte wraps to 0. The first block therefore uses counter 1: byte 0 is 1 and the rest
        // are 0.
        for (unsigned char& b : m_counter)
            if (++b != 0) break;
        int produced = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), m_stream, &produced, m_counter, sizeof m_counter) != 1 ||
            produced != static_cast<int>(sizeof m_stream))
            return false;
        m_used = 0;
        return true;
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> m_ctx;
    unsigned char m_counter[16] = {};
    unsigned char m_stream[16] = {};
    size_t m_used = sizeof m_stream;
};

// Reads exactly `size` raw bytes: the read that would reach the end is never
// made, so libzip's own check of the raw bytes never runs.
bool ReadRaw(zip_file_t* zf, unsigned char* out, size_t size) {
    // zip_fread may return fewer bytes than asked, so the read loops; a return of 0 or an error
    // fails.
    while (size > 0) {
        const zip_int64_t n = zip_fread(zf, out, size);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The plain bytes, inflated where the entry is deflated, to the sink.
class Output {
public:
    explicit Output(uint16_t method, const std::function<bool(const char*, size_t)>& sink)
        : m_deflated(method == ZIP_CM_DEFLATE), m_sink(sink) {
        // A failed inflateInit2 leaves Ok false, and ReadAesEntry checks Ok before any Put.
        if (m_deflated) m_ok = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~Output() {
        if (m_deflated) inflateEnd(&m_stream);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    bool Ok() const { return m_ok; }
    // 0, -1 when the sink stopped, or kFailCorrupt.
    int Put(const unsigned char* data, size_t size) {
        if (!m_deflated) {
            m_produced += size;
            return m_sink(reinterpret_cast<const char*>(data), size) ? 0 : -1;
        }
        m_stream.next_in = const_cast<unsigned char*>(data);
        m_stream.avail_in = static_cast<uInt>(size);
        while (m_stream.avail_in > 0 && !m_ended) {
            m_stream.next_out = m_buffer;
            m_stream.avail_out = sizeof m_buffer;
            const int z = inflate(&m_stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible; when nothing was produced, the loop
            // leaves and waits for more input.
            if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) return kFailCorrupt;
            m_ended = z == Z_STREAM_END;
            const size_t produced = sizeof m_buffer - m_stream.avail_out;
            m_produced += produced;
            if (produced && !m_sink(reinterpret_cast<const char*>(m_buffer), produced)) return -1;
            if (z == Z_BUF_ERROR && produced == 0) break;
        }
        return 0;
    }
    // Stored data needs only the right byte count; deflated data must also have reached its stream
    // end.
    bool Complete(uint64_t size) const { return (!m_deflated || m_ended) && m_produced == size; }

private:
    bool m_deflated;
    const std::function<bool(const char*, size_t)>& m_sink;
    z_stream m_stream{};
    bool m_ok = true;
    bool m_ended = false;
    uint64_t m_produced = 0;
    unsigned char m_buffer[1 << 16];
};

}  // namespace

bool NeedsOwnAesRead(const zip_stat_t& st) {
    const bool aes = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && KeySize(st.encryption_method) != 0;
    // Every condition needs its stat field marked valid; an entry lacking any of them is left to
    // libzip.
    return aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0 && (st.valid & ZIP_STAT_SIZE) && st.size >= 20;
}

int ReadAesEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const std::string& password,
                 const std::function<bool(const char*, size_t)>& sink) {
    const size_t keySize = KeySize(st.encryption_method);
    const size_t saltSize = keySize / 2;
    // The raw data must hold at least the salt, the 2-byte verifier and the 10-byte code; AES-256,
    // for example, needs 16 + 2 + 10 = 28 bytes.
    if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size < saltSize + kVerifierSize + kAuthCodeSize)
        return kFailCorrupt;
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return kFailUnsupported;
    // ZIP_FL_ENCRYPTED yields the raw encrypted bytes, which this file decrypts itself.
    zip_file_t* zf = zip_fopen_index(za, index, ZIP_FL_ENCRYPTED);
    if (!zf) return kFailCorrupt;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closing(zf, zip_fclose);

    unsigned char head[16 + kVerifierSize];
    if (!ReadRaw(zf, head, saltSize + kVerifierSize)) return kFailCorrupt;
    // PBKDF2 yields the cipher key, then the HMAC key, then the 2-byte verifier; AES-128, for
    // example, asks for 16 + 16 + 2 = 34 bytes.
    std::vector<unsigned char> keys(2 * keySize + kVerifierSize);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), head,
                               static_cast<int>(saltSize), kIterations, static_cast<int>(keys.size()),
                               keys.data()) != 1)
        return kFailCorrupt;
    // A verifier mismatch is reported as a wrong password before any data is decrypted.
    if (std::memcmp(keys.data() + 2 * keySize, head + saltSize, kVerifierSize) != 0) return kFailPassword;

    CounterMode cipher;
    std::unique_ptr<EVP_MAC, MacFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> mac(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!mac || !cipher.Start(keys.data(), keySize) ||
        EVP_MAC_init(mac.get(), keys.data() + keySize, keySize, params) != 1)
        return kFailCorrupt;
    Output output(st.comp_method, sink);
    if (!output.Ok()) return kFailCorrupt;

    // Only the bytes between the verifier and the code are data; a 128-byte AES-256 entry, for
    // example, leaves 128 − 28 = 100.
    uint64_t left = st.comp_size - saltSize - kVerifierSize - kAuthCodeSize;
    std::vector<unsigned char> buffer(1 << 16);
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        // The HMAC covers the ciphertext, so it is updated before Apply decrypts the buffer in
        // place.
        if (!ReadRaw(zf, buffer.data(), n) || EVP_MAC_update(mac.get(), buffer.data(), n) != 1 ||
            !cipher.Apply(buffer.data(), n))
            return kFailCorrupt;
        // A stopped sink (-1) or a corrupt inflate ends the read with that code.
        if (const int put = output.Put(buffer.data(), n)) return put;
        left -= n;
    }
    unsigned char stored[kAuthCodeSize], computed[EVP_MAX_MD_SIZE];
    size_t computedSize = 0;
    // Only the first 10 bytes of the HMAC are stored, so only those are compared.
    if (!ReadRaw(zf, stored, sizeof stored) ||
        EVP_MAC_final(mac.get(), computed, &computedSize, sizeof computed) != 1 || computedSize < kAuthCodeSize ||
        std::memcmp(stored, computed, kAuthCodeSize) != 0 || !output.Complete(st.size))
        return kFailCorrupt;
    return 0;
}

}  // namespace zipcomponent
