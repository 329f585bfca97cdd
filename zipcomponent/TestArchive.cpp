/*
 * Tests an archive by reading back, through libzip, the entries the test scope picks, reporting
 * progress and each failed file. OpenEntry keeps asking for a password until libzip accepts one or
 * the user declines. TestArchive makes a first pass to total the chosen entries, then reads each
 * of them in a second pass.
 */
#include "zipcomponent/XceedZip.h"

#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryReading.h"
#include "zipcomponent/Progress.h"
#include "zipcomponent/StableHash.h"

#include <zip.h>

#include <algorithm>
#include <vector>

namespace zipcomponent {

zip_file_t* CXceedZip::OpenEntry(zip_t* za, uint64_t index, const std::string& name, int& reason) {
    for (;;) {
        // The stored password is updated each time a typed one is tried, so later entries try the
        // last typed password before any new prompt.
        const char* password = m_strArchivePassword.empty() ? nullptr : m_strArchivePassword.c_str();
        zip_file_t* zf = zip_fopen_index_encrypted(za, index, 0, password);
        if (zf) return zf;
        const int code = zip_error_code_zip(zip_get_error(za));
        zip_error_clear(za);
        // Only a missing or wrong password leads to a prompt; unsupported encryption or
        // compression gives kFailUnsupported, and any other error gives kFailCorrupt.
        if (code != ZIP_ER_NOPASSWD && code != ZIP_ER_WRONGPASSWD) {
            reason = code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_COMPNOTSUPP ? kFailUnsupported : kFailCorrupt;
            return nullptr;
        }
        std::string typed;
        bool retry = false;
        m_events->PasswordRequest(name, typed, retry);
        // Declining, or an abort requested during the prompt, ends as a password failure.
        if (!retry || m_bAbortRequest) {
            reason = kFailPassword;
            return nullptr;
        }
        m_strArchivePassword = typed;
    }
}

bool CXceedZip::TestScope::Reads(const std::string& name) const {
    // With one share or fewer, every entry is read, as is every name in `always`. For example,
    // with 4 shares in round 6, only names whose hash leaves remainder 2 are read.
    if (shares <= 1 || always.count(name)) return true;
    // An entry keeps its share from run to run and program to program.
    return StableHash(name) % shares == round % shares;
}

int CXceedZip::TestArchive(bool) {
    ActiveScope active(m_nActiveOperation, kTesting, [this] { ForgetGatheredParts(); });
    int result;
    zip_t* za = OpenArchive(result, true);
    if (!za) return result;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    uint64_t total = 0, done = 0;
    // Records the first pass's choices so that the second pass reads exactly the set that was
    // totalled.
    std::vector<bool> reads(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, index, NameFlags(za, index), &st) != 0 || !st.name || !m_testScope.Reads(st.name))
            continue;
        reads[static_cast<size_t>(i)] = true;
        total += st.size;
    }
    // The file count covers every entry, while the byte total covers only the entries this round
    // reads.
    m_events->OperationTotals(static_cast<uint32_t>(count), total);
    int failures = 0, passwordFailures = 0;
    Throttle throttle;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (!reads[index] || zip_stat_index(za, index, NameFlags(za, index), &st) != 0 || !st.name ||
            IsFolderName(st.name))
            continue;
        const std::string name = st.name;
        int reason = 0;
        zip_file_t* zf = OpenEntry(za, index, name, reason);
        // An abort raised during a password prompt ends the test before the entry is read.
        if (m_bAbortRequest) {
            if (zf) zip_fclose(zf);
            zip_discard(za);
            return kResultAborted;
        }
        uint64_t entryDone = 0;
        if (zf) {
            const int read = ReadEntry(zf, [&](const char*, size_t n) {
                entryDone += n;
                done += n;
                if (!throttle.Due()) return true;
                m_events->FileProgress(name, Percent(entryDone, st.size));
                m_events->OverallProgress({total, done, Percent(done, total), static_cast<uint32_t>(count),
                                           static_cast<uint32_t>(i), Percent(done, total)});
                return !CheckAbort();
            });
            zip_fclose(zf);
            // A negative result means the sink stopped, which the progress callback here does only
            // on an abort.
            if (read < 0) {
                zip_discard(za);
                return kResultAborted;
            }
            reason = read;
        }
        // Password failures are counted apart, so an archive whose only failures are password
        // failures reports kResultWrongPassword rather than kResultCorrupt.
        if (reason) {
            m_events->FileFailed({name, name, reason});
            (reason == kFailPassword ? passwordFailures : failures)++;
        }
        m_events->FileProgress(name, 100);
    }
    m_events->OverallProgress({total, total, 100, static_cast<uint32_t>(count), static_cast<uint32_t>(count), 100});
    zip_discard(za);
    if (failures) return kResultCorrupt;
    return passwordFailures ? kResultWrongPassword : kResultSuccess;
}

}  // namespace zipcomponent
