/*
 * Turns the numeric result, warning and skip codes declared in ZipCodes.h into one-sentence
 * English messages. Three private lookups each cover one enum and return a null pointer for any
 * code they do not list. DescribeCode picks the lookup by kind. When the lookup gives a null
 * pointer, it builds a generic message naming the kind and the number, so every call yields some
 * text.
 */
#include "zipcomponent/ZipCodes.h"

namespace zipcomponent {

namespace {

// Covers every ResultCode value. Both 0 and 1 mean success, and 1 adds that the archive needed no
// change. Gaps in the numbering, such as 502 or 506, fall to the default and give nullptr.
const char* ResultText(int code) {
    switch (code) {
        case kResultSuccess: return "The operation completed successfully.";
        case kResultUnchanged: return "The operation completed; the zip file needed no change.";
        case kResultInternal: return "An internal error occurred in the zip component.";
        case kResultCannotOpen: return "The zip file cannot be opened or created.";
        case kResultDamaged: return "The zip file is damaged or is not a zip file.";
        case kResultCannotRead: return "The zip file cannot be read.";
        case kResultCannotWrite: return "The zip file cannot be written; the disk may be full or write protected.";
        case kResultNothingToDo: return "There are no files to process.";
        case kResultSplitNotUpdatable: return "A split zip file cannot be updated; it must be deleted and written again.";
        case kResultWrongPassword: return "The password is missing or wrong.";
        case kResultCorrupt: return "An entry of the zip file failed its integrity check; the data is corrupt.";
        case kResultUnsupported: return "The zip file uses a compression or encryption method that is not supported.";
        case kResultMustRecreate: return "The existing zip file cannot be updated; it must be deleted and written again.";
        case kResultMissingPart: return "A part of the split zip file is missing.";
        case kResultDiskAborted: return "The operation was aborted while a disk was requested.";
        case kResultAborted: return "The operation was aborted by the user.";
        case kResultTargetExists: return "The target zip file already exists.";
        case kResultWarnings: return "The operation completed with warnings for some files.";
        case kResultFileErrors: return "The operation completed, but some files could not be processed.";
        case kResultDiskNotEmpty: return "The operation was aborted because the disk is not empty.";
        default: return nullptr;
    }
}

// Only the three codes 302 to 304 have text. Any other value, including a result or skip code
// passed under the warning kind, yields nullptr.
const char* WarningText(int code) {
    switch (code) {
        case kWarnTimesNotRestored: return "The file's times could not be set.";
        case kWarnPermissionsNotRestored: return "The file's permissions could not be set.";
        case kWarnFileChanged: return "The file changed while it was being read.";
        default: return nullptr;
    }
}

// Holds both halves of SkipReason: the ordinary skips (0 to 15) and the failures (above 15).
// Unlisted numbers such as 9 to 12 and 15 give nullptr.
const char* SkipText(int code) {
    switch (code) {
        case kSkipNotNewer: return "The file is not newer than its stored copy.";
        case kSkipExcluded: return "The file matches an exclusion specification.";
        case kSkipTargetExists: return "The target file already exists.";
        case kSkipTargetMissing: return "The target file does not exist.";
        case kSkipUnchanged: return "The file is unchanged.";
        case kSkipTargetNewer: return "The entry is not newer than the target file.";
        case kSkipNotSelected: return "The entry does not match the file specifications.";
        case kSkipSpecialFile: return "The path is not a regular file or folder.";
        case kSkipArchiveItself: return "The file is the zip file being written.";
        case kSkipByHandler: return "The file was skipped on request.";
        case kSkipUnreadableEntry: return "The entry uses a method that cannot be read.";
        case kFailCannotOpen: return "The file cannot be opened for reading.";
        case kFailCannotRead: return "The file could not be read completely.";
        case kFailUnsafeName: return "The entry's name would place it outside the extraction folder.";
        case kFailCorrupt: return "The entry failed its integrity check (CRC or authentication).";
        case kFailPassword: return "The password is missing or wrong.";
        case kFailCannotWrite: return "The target file cannot be written.";
        case kFailUnsupported: return "The entry uses an unsupported compression or encryption method.";
        case kFailCannotList: return "The folder cannot be listed.";
        case kFailNameTooLong: return "The path is too long to be stored in a zip file.";
        case kFailSameTarget: return "Another file of this restore has the same name; the first one was kept.";
        default: return nullptr;
    }
}

}  // namespace

std::string DescribeCode(int kind, int code) {
    // Any kind other than kKindResult or kKindWarning is read as a skip reason, so DescribeCode(7,
    // 4) answers "The file is unchanged."
    const char* text = kind == kKindResult ? ResultText(code) : kind == kKindWarning ? WarningText(code) : SkipText(code);
    if (text) return text;
    // The fallback names the kind by the same three-way test as the lookup. For example,
    // DescribeCode(kKindWarning, 999) gives "Unknown warning code 999." and
    // DescribeCode(kKindResult, 502) gives "Unknown result code 502."
    return "Unknown " + std::string(kind == kKindResult ? "result" : kind == kKindWarning ? "warning" : "skip reason") +
           " code " + std::to_string(code) + ".";
}

}  // namespace zipcomponent
