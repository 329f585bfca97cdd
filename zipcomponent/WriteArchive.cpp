#include "zipcomponent/ArchiveUpdate.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/PathAccess.h"
#include "platform/Volumes.h"
#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/ArchiveSource.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/PackingPipeline.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/PartSinks.h"
#include "zipcomponent/ScratchFolder.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

namespace {

// Whether a failed write failed writing (a full or lost disk) rather than
// reading the old backup, which then cannot be updated.
bool WriteSideError(int zipError) {
    switch (zipError) {
        case ZIP_ER_WRITE:
        case ZIP_ER_TMPOPEN:
        case ZIP_ER_RENAME:
        case ZIP_ER_CLOSE:
        case ZIP_ER_REMOVE:
        case ZIP_ER_MEMORY:
        case ZIP_ER_INTERNAL: return true;
        default: return false;
    }
}

}  // namespace

int CXceedZip::WriteArchive() {
    ActiveScope active(m_nActiveOperation, kWriting);
    if (m_strArchivePath.empty()) return kResultCannotOpen;
    ArchiveUpdate update(*this);
    return update.Run();
}

CXceedZip::ArchiveUpdate::~ArchiveUpdate() {
    if (m_za) zip_discard(m_za);
    m_zip.m_readObserver = nullptr;
}

int CXceedZip::ArchiveUpdate::Run() {
    TakeCandidates();
    if (m_candidates.empty()) return m_fileErrors ? kResultFileErrors : kResultNothingToDo;
    if (End end = ChooseLayout()) return *end;
    FindStoredDirectory();
    if (!m_quick)
        if (int result = OpenWithLibzip()) return result;
    Plan();
    if (End end = PrepareEntries()) return *end;
    TakeComment();
    if (m_writingNew && (m_changed || m_comment != m_storedComment))
        if (End end = WriteNew()) return *end;
    if (End end = SetLibzipComment()) return *end;
    if (!m_changed) return EndUnchanged();
    return CloseLibzip();
}

int CXceedZip::ArchiveUpdate::Result(int success) const {
    return m_fileErrors ? kResultFileErrors : success;
}

void CXceedZip::ArchiveUpdate::TakeCandidates() {
    std::vector<CollectFailure> failures;
    if ((!m_zip.m_survey.empty() || !m_zip.m_surveyFailures.empty()) &&
        m_zip.m_surveyPatterns == m_zip.GetFileSpecList()) {
        m_candidates.swap(m_zip.m_survey);
        failures.swap(m_zip.m_surveyFailures);
    } else {
        m_zip.CollectCandidates(m_candidates, failures, nullptr, nullptr);
    }
    m_zip.m_survey.clear();
    m_zip.m_surveyFailures.clear();
    for (const auto& f : failures) {
        m_zip.m_events->FileFailed({f.path, f.path, f.reason, f.systemError});
        ++m_fileErrors;
    }
}

CXceedZip::ArchiveUpdate::End CXceedZip::ArchiveUpdate::ChooseLayout() {
    const std::string& archive = m_zip.m_strArchivePath;
    CompletePartReplacement(archive);
    m_existed = platform::PathExists(archive);
    m_spanning = m_zip.Spanning();
    m_disks = m_existed ? CountDisks(archive) : 1;
    if (m_disks > 1 && m_spanning) return kResultSplitNotUpdatable;
    if (m_zip.m_bUseTempArchive)
        m_tempFolder = m_zip.m_strTempArchiveFolder.empty() ? ScratchFolder(archive) : m_zip.m_strTempArchiveFolder;
    // Parts are put in place only once all are written. What libzip writes
    // is first built whole off the destination (a FAT disk takes no file of
    // 4 GiB), as is what goes on disks.
    m_inParts = !m_spanning && (m_zip.m_nPartSizeLimit || m_disks > 1);
    m_wholeFolder = m_spanning || (m_inParts && m_tempFolder.empty()) ? ScratchFolder(archive)
                    : m_tempFolder.empty()                            ? platform::FolderPart(archive)
                                                                      : m_tempFolder;
    m_linearPath = m_inParts || m_spanning ? platform::WholeArchivePath(m_wholeFolder, archive) : archive;
    // A backup in parts is updated by our own writer where it can pack: the
    // entries that stay are copied as they are stored, straight into the
    // new parts.
    m_ownPacking = m_zip.m_strArchivePassword.empty() && m_zip.m_nPackingLevel > 0;
    m_merging = m_existed && m_inParts && m_ownPacking && m_oldParts.Open(archive);
    // A new archive is written front to back by our own writer, packed on
    // every core; libzip writes what it must encrypt or update.
    m_writingNew = (!m_existed || m_merging) && m_ownPacking;
    return std::nullopt;
}

void CXceedZip::ArchiveUpdate::FindStoredDirectory() {
    if (!m_existed) return;
    const std::string& archive = m_zip.m_strArchivePath;
    // An update that finds nothing to write never needs libzip's open.
    // The archive step may just have listed the same, unchanged file.
    m_stored = m_zip.m_listed.Find(archive);
    if (m_stored && !m_stored->Directory().updatable) m_stored = nullptr;
    if (m_merging) m_stored = std::make_shared<const DirectoryIndex>(std::move(m_oldParts.directory));
    if (!m_stored) {
        CentralDirectory readNow;
        if (ReadCentralDirectory(archive, readNow))
            m_stored = std::make_shared<const DirectoryIndex>(std::move(readNow));
    }
    m_quick = m_stored != nullptr;
    if (m_quick) m_storedComment = m_stored->Directory().comment;
}

int CXceedZip::ArchiveUpdate::OpenWithLibzip() {
    const std::string& archive = m_zip.m_strArchivePath;
    if (m_disks > 1)
        if (int result = m_joined.Make(archive, m_wholeFolder)) return result;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        CreateArchiveSource({m_disks > 1 ? m_joined.Path() : archive, m_linearPath, m_tempFolder}, &error);
    // Every local header is held against the directory: a damaged
    // backup is replaced rather than copied on.
    m_za = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_CHECKCONS, &error) : nullptr;
    const int openError = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (m_za) return kResultSuccess;
    if (source) zip_source_free(source);
    if (openError == ZIP_ER_MULTIDISK) return kResultSplitNotUpdatable;
    if (openError == ZIP_ER_NOZIP || openError == ZIP_ER_INCONS || openError == ZIP_ER_SEEK)
        return kResultMustRecreate;
    return kResultCannotOpen;
}

CXceedZip::ArchiveUpdate::End CXceedZip::ArchiveUpdate::PrepareEntries() {
    Throttle pumping;
    // One set of arguments for every file: its strings keep their room.
    PrepareFileArgs args;
    const std::string rootBase = "/";
    for (const auto& p : m_plan) {
        const Candidate& c = *p.candidate;
        args.basePath.clear();
        args.path.assign(c.path);
        args.attributes = platform::AttributesFromMode(c.mode, c.path);
        args.skipped = p.skipped;
        args.skipReason = p.reason;
        args.entryExists = p.existing >= 0;
        m_zip.m_events->PrepareFile(args);
        if (args.skipped) continue;
        if ((pumping.Due() && m_zip.CheckAbort()) || m_zip.m_bAbortRequest) return kResultAborted;
        // Entry names are relative to "/", the base path unless the handler gave one.
        const std::string& base = args.basePath.empty() ? rootBase : args.basePath;
        if (m_writingNew) {
            const auto baseIndex =
                static_cast<size_t>(std::find(m_bases.begin(), m_bases.end(), base) - m_bases.begin());
            if (baseIndex == m_bases.size()) m_bases.push_back(base);
            m_fresh.push_back({&c, static_cast<uint32_t>(baseIndex), p.existing});
            m_changed = true;
            continue;
        }
        if (!m_za)
            if (int result = OpenWithLibzip()) return result;
        if (!AddToLibzip(c, base, p.existing >= 0)) {
            m_zip.m_events->FileFailed({c.path, c.path, kFailCannotWrite});
            ++m_fileErrors;
            continue;
        }
        m_changed = true;
    }
    std::vector<Planned>().swap(m_plan);
    return std::nullopt;
}

bool CXceedZip::ArchiveUpdate::AddToLibzip(const Candidate& c, const std::string& base, bool replaced) {
    zip_int64_t index;
    const std::string name = c.Name();
    const zip_flags_t encoding = NameEncoding(name);
    if (c.isFolder) {
        index = zip_dir_add(m_za, name.substr(0, name.size() - 1).c_str(), encoding);
    } else {
        zip_source_t* data;
        if (c.IsLink()) {
            data = zip_source_buffer(m_za, c.Data().data(), c.Data().size(), 0);
        } else {
            m_reads.push_back({c.path, m_reads.size(), c.size, c.mtime});
            m_reads.back().replaced = replaced;
            data = CreateFileSource(m_za, &m_reads.back(), &m_zip.m_readObserver, &m_packing);
        }
        index = data ? zip_file_add(m_za, name.c_str(), data, ZIP_FL_OVERWRITE | encoding) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            if (!c.IsLink()) m_reads.pop_back();
            return false;
        }
        if (!c.IsLink()) m_reads.back().entryIndex = static_cast<size_t>(index);
        const int level = m_zip.m_nPackingLevel;
        const zip_int32_t method = level == 0 || c.IsLink() ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        zip_set_file_compression(m_za, static_cast<zip_uint64_t>(index), method,
                                 static_cast<zip_uint32_t>(std::clamp(level, 0, 9)));
        if (!m_zip.m_strArchivePassword.empty())
            zip_file_set_encryption(m_za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                    m_zip.m_strArchivePassword.c_str());
    }
    if (index < 0) return false;
    const auto i = static_cast<zip_uint64_t>(index);
    SetEntryTime(m_za, i, c.mtime);
    SetBasePath(m_za, i, base);
    SetUnixAttributes(m_za, i, c.mode);
    SetOwner(m_za, i, c.owner, c.group);
    return true;
}

void CXceedZip::ArchiveUpdate::TakeComment() {
    m_zip.m_events->DescriptionQuery(m_comment);
    if (m_comment.size() > 65535) m_comment.resize(65535);
}

CXceedZip::ArchiveUpdate::End CXceedZip::ArchiveUpdate::WriteNew() {
    if (m_merging) m_fresh = MergeWithStored(std::move(m_fresh), m_oldParts.headers);
    if (std::unique_ptr<CPackingPipeline> pipeline = m_zip.StartNewPacking(m_fresh)) {
        // A handler that throws fails the write, as it does while libzip writes.
        try {
            if (m_inParts) return WriteNewInParts(*pipeline);
            TempFileSink sink({m_zip.m_strArchivePath, m_linearPath, m_tempFolder});
            return m_zip.WriteNewArchive(*pipeline, m_fresh, m_bases, m_comment, {sink, false, nullptr},
                                         m_spanning ? m_linearPath : std::string(), {m_totalFiles, m_totalBytes},
                                         m_fileErrors);
        } catch (...) {
            return kResultCannotWrite;
        }
    }
    if (int result = AddFreshToLibzip()) return result;
    return std::nullopt;
}

int CXceedZip::ArchiveUpdate::WriteNewInParts(CPackingPipeline& pipeline) {
    // Split only when it may not fit in one part.
    const uint64_t limit = m_zip.PartSizeLimit();
    uint64_t bound = 1024 + m_comment.size(), copied = 0;
    for (const auto& e : m_fresh) {
        if (!e.candidate) {
            bound += e.copy->compressed + 2 * (e.copy->name.size() + e.copy->extra.size()) + 512;
            copied += e.copy->compressed;
            continue;
        }
        bound += e.candidate->size + e.candidate->size / 64 + 2 * e.candidate->path.size() +
                 m_bases[e.basePath].size() + 512;
    }
    // The old parts stay until the new ones are whole: a disk without room
    // for what is copied alone is told at once.
    platform::VolumeInfo volume;
    if (m_merging && platform::GetVolumeInfo(m_zip.m_strArchivePath, volume) == 0 && copied > volume.freeBytes)
        return kResultCannotWrite;
    FilePartSink sink(m_zip.m_strArchivePath, limit);
    return m_zip.WriteNewArchive(pipeline, m_fresh, m_bases, m_comment,
                                 {sink, bound > limit, m_merging ? &m_oldParts.parts : nullptr}, std::string(),
                                 {m_totalFiles, m_totalBytes}, m_fileErrors);
}

int CXceedZip::ArchiveUpdate::AddFreshToLibzip() {
    // No thread to spare: libzip packs on this thread.
    if (!m_za)
        if (int result = OpenWithLibzip()) return result;
    for (const auto& e : m_fresh) {
        if (AddToLibzip(*e.candidate, m_bases[e.basePath], false)) continue;
        m_zip.m_events->FileFailed({e.candidate->path, e.candidate->path, kFailCannotWrite});
        ++m_fileErrors;
    }
    return kResultSuccess;
}

CXceedZip::ArchiveUpdate::End CXceedZip::ArchiveUpdate::SetLibzipComment() {
    if (!m_za && m_storedComment != m_comment)
        if (int result = OpenWithLibzip()) return result;
    if (!m_za) return std::nullopt;
    int length = 0;
    const char* old = zip_get_archive_comment(m_za, &length, 0);
    if (std::string(old ? old : "", static_cast<size_t>(length)) != m_comment) {
        zip_set_archive_comment(m_za, m_comment.data(), static_cast<zip_uint16_t>(m_comment.size()));
        m_changed = true;
    }
    return std::nullopt;
}

int CXceedZip::ArchiveUpdate::EndUnchanged() {
    return Result(m_existed ? kResultUnchanged : kResultNothingToDo);
}

int CXceedZip::ArchiveUpdate::CloseLibzip() {
    ObserveProgress();
    zip_register_cancel_callback_with_state(
        m_za, [](zip_t*, void* self) { return static_cast<CXceedZip*>(self)->CheckAbort() ? 1 : 0; }, nullptr,
        &m_zip);
    for (size_t attempt = 0; attempt <= m_reads.size(); ++attempt) {
        m_processed = 0;
        std::unique_ptr<CPackingPipeline> pipeline = StartPacking();
        m_packing = pipeline.get();
        const int closed = zip_close(m_za);
        pipeline.reset();
        m_packing = nullptr;
        if (closed == 0) {
            m_za = nullptr;
            return FinishClosed();
        }
        const int code = zip_error_code_zip(zip_get_error(m_za));
        bool cancelled = m_zip.m_bAbortRequest || code == ZIP_ER_CANCELLED;
        bool failed = false;
        for (auto& r : m_reads) {
            cancelled = cancelled || r.cancelled;
            failed = failed || r.failure;
        }
        if (cancelled) return kResultAborted;
        if (!failed) return WriteSideError(code) ? kResultCannotWrite : kResultMustRecreate;
        LeaveOutFailedFiles();
        zip_error_clear(m_za);
    }
    return kResultCannotWrite;
}

// Byte-accurate progress: the file sources report what they hand out.
void CXceedZip::ArchiveUpdate::ObserveProgress() {
    m_zip.m_readObserver = [this](size_t entryIndex, uint64_t bytes) {
        m_processed += bytes;
        if (!m_progressThrottle.Due()) return true;
        for (const auto& r : m_reads) {
            if (r.entryIndex == entryIndex) {
                m_zip.m_events->FileProgress(r.path, Percent(r.done, r.size));
                break;
            }
        }
        const int percent = Percent(m_processed, m_totalBytes);
        m_zip.m_events->OverallProgress({m_totalBytes, m_processed, percent, m_totalFiles, 0, percent});
        return !m_zip.CheckAbort();
    };
}

// Packing on every core ahead of libzip, for the files still to be written
// in the order libzip writes them; null where libzip stores them itself.
std::unique_ptr<CPackingPipeline> CXceedZip::ArchiveUpdate::StartPacking() {
    if (m_zip.m_nPackingLevel <= 0) return nullptr;
    std::vector<FileReadState*> order;
    for (auto& r : m_reads)
        if (!r.path.empty()) order.push_back(&r);
    if (order.empty()) return nullptr;
    std::sort(order.begin(), order.end(),
              [](const FileReadState* a, const FileReadState* b) { return a->entryIndex < b->entryIndex; });
    std::vector<std::string_view> paths;
    paths.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->packIndex = i;
        paths.push_back(order[i]->path);
    }
    return CPackingPipeline::Start(std::move(paths), m_zip.m_nPackingLevel);
}

int CXceedZip::ArchiveUpdate::FinishClosed() {
    m_zip.m_readObserver = nullptr;
    if (m_linearPath != m_zip.m_strArchivePath)
        if (int result = m_zip.PlaceLinearArchive(m_linearPath)) return result;
    int warnings = 0;
    for (const auto& r : m_reads) {
        if (!r.changed || r.path.empty()) continue;
        m_zip.m_events->WarningRaised(r.path, kWarnFileChanged);
        ++warnings;
    }
    m_zip.m_events->OverallProgress({m_totalBytes, m_totalBytes, 100, m_totalFiles, m_totalFiles, 100});
    return Result(warnings ? kResultWarnings : kResultSuccess);
}

// A file that vanished, could not be read, or is no longer a regular file:
// leave it out and write the rest, keeping any stored copy it had. Files
// the failed pass did not reach are looked at now, so one more pass does
// for all of them.
void CXceedZip::ArchiveUpdate::LeaveOutFailedFiles() {
    for (auto& r : m_reads) {
        if (r.opened || r.failure || r.path.empty()) continue;
        struct stat st {};
        const int fd = platform::OpenRegularFile(r.path, st);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        r.failure = errno;
        r.special = st.st_mode != 0;
    }
    for (auto& r : m_reads) {
        if (!r.failure) continue;
        const int reason = r.special ? kSkipSpecialFile : r.opened ? kFailCannotRead : kFailCannotOpen;
        m_zip.m_events->FileFailed({r.path, r.path, reason, r.special ? 0 : r.failure});
        if (!r.special) ++m_fileErrors;
        if (r.replaced)
            zip_unchange(m_za, r.entryIndex);
        else
            zip_delete(m_za, r.entryIndex);
        r.failure = 0;
        r.path.clear();
    }
}

}  // namespace zipcomponent
