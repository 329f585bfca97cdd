/*
 * Opens archives through libzip and maps libzip's error codes to the component's results.
 * OpenForReading tries the path directly and, only on a multi-disk error, retries on a source that
 * joins the split parts. OpenForRewrite opens through an ArchiveFileTarget source. TakeDirectory
 * copies the entries, then discards the archive, so the handle is dead afterwards.
 */
#include "zipcomponent/ArchiveOpening.h"

#include "zipcomponent/EntryFields.h"
#include "zipcomponent/SplitArchive.h"
#include "zipcomponent/ZipCodes.h"

namespace zipcomponent {

int OpenResult(int zipError) {
    switch (zipError) {
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ: return kResultCannotOpen;
        case ZIP_ER_MULTIDISK: return kResultUnsupported;
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
        case ZIP_ER_SEEK: return kResultDamaged;
        case ZIP_ER_MEMORY: return kResultInternal;
        default: return kResultCannotOpen;
    }
}

zip_t* OpenForReading(const std::string& path, int& result, int flags) {
    int error = 0;
    zip_t* za = path.empty() ? nullptr : zip_open(path.c_str(), flags, &error);
    // An empty path never reaches zip_open and reads as cannot open; error stays 0, so the
    // multi-disk retry below is skipped.
    result = za ? kResultSuccess : (path.empty() ? kResultCannotOpen : OpenResult(error));
    if (za || error != ZIP_ER_MULTIDISK) return za;
    zip_source_t* joined = CreateJoinedSource(path, result);
    if (!joined) return nullptr;
    zip_error_t zerr;
    zip_error_init(&zerr);
    za = zip_open_from_source(joined, flags, &zerr);
    // zip_open_from_source takes over the source only on success, so a failed open frees it here.
    if (!za) {
        zip_source_free(joined);
        result = kResultDamaged;
    }
    zip_error_fini(&zerr);
    return za;
}

zip_t* OpenForRewrite(const ArchiveFileTarget& target, int& result) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = CreateArchiveSource(target, &error);
    zip_t* za = source ? zip_open_from_source(source, 0, &error) : nullptr;
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!za) {
        if (source) zip_source_free(source);
        result = code == ZIP_ER_MULTIDISK ? kResultSplitNotUpdatable : OpenResult(code);
    }
    return za;
}

void TakeDirectory(zip_t* za, CentralDirectory& directory) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        const auto index = static_cast<zip_uint64_t>(i);
        // Entries whose stat fails or that have no name are left out, so the directory can hold
        // fewer entries than the count.
        if (zip_stat_index(za, index, NameFlags(za, index), &st) != 0 || !st.name) continue;
        directory.entries.push_back({st.name, GetBasePath(za, index), GetEntryTime(za, index), st.size,
                                     st.comp_size, st.comp_method, st.encryption_method});
    }
    zip_discard(za);
}

}  // namespace zipcomponent
