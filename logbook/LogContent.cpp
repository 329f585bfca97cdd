/*
 * Fills the summary section of backup and restore logs with their counts, sorts files the zip
 * component skipped into log sections by reason, and names the log files.
 */
#include "logbook/LogContent.h"

#include "platform/FileSystem.h"

#include <cstdio>

namespace logbook {

std::string FormatKilobytes(uint64_t bytes) {
    // Shifting by 10 truncates to whole kB, and a comma goes before each digit with a multiple of
    // three digits after it: 1,572,864 bytes gives 1536, which gives "1,536"; anything under 1024
    // bytes shows "0".
    const std::string digits = std::to_string(bytes >> 10);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void CBackupLog::AddSummaryLines(std::vector<std::string>& summary) {
    char spans[64] = "";
    // The span line appears only for two or more disks; the whole summary goes in as one entry, so
    // it is listed as a single block.
    if (m_nDisks >= 2) std::snprintf(spans, sizeof spans, "File Spans %i Disks:\n", m_nDisks);
    const std::string compressed = FormatKilobytes(m_nCompressedSize);
    const std::string uncompressed = FormatKilobytes(m_nUncompressedSize);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%sSystem Errors: \t %i\nFile Errors:   \t %i\nFile Warnings: \t %i\nFiles Added:   \t %i\n"
                  "Files Updated: \t %i\nFiles Removed: \t %i\n\nFolders & Files in Backup File:   \t %i\n"
                  "Compressed size of Backup File:   \t %s kB\nUncompressed size of Backup File: \t %s kB\n"
                  "Compression Ratio of Backup File: \t %i%%\n",
                  spans, m_nSystemErrors, m_nFileErrors, m_nFileWarnings, m_nFilesAdded, m_nFilesUpdated,
                  m_nFilesRemoved, m_nItemsInBackup, compressed.c_str(), uncompressed.c_str(), m_nCompressionRatio);
    summary.push_back(text);
}

void CRestoreLog::AddSummaryLines(std::vector<std::string>& summary) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "System Errors: \t %i\nFile Errors:   \t %i\nFile Warnings: \t %i\nFiles Added:   \t %i\n"
                  "Files Updated: \t %i\n",
                  m_nSystemErrors, m_nFileErrors, m_nFileWarnings, m_nFilesAdded, m_nFilesUpdated);
    summary.push_back(text);
}

LogEntryKind SkipLogKind(int reason) {
    // The range test runs first, so codes 13 to 15 reach the skipped test and anything outside 0
    // to 15 never does.
    if (reason < 0 || reason > 15) return kLogFileError;
    if (reason == 0 || reason == 4 || reason == 5) return kLogFileNotUpdated;
    if (reason == 2 || reason == 3 || reason >= 13) return kLogFileSkipped;
    return kLogFileExcluded;
}

std::string BackupLogPath(const std::string& logFolder, const std::string& jobFile) {
    std::string title = platform::FileNamePart(jobFile);
    const size_t dot = title.rfind('.');
    // dot > 0 keeps a name such as ".vjob" whole; "/jobs/Daily.vjob" gives the Log Folder +
    // "/Daily.rtf".
    if (dot != std::string::npos && dot > 0) title.erase(dot);
    if (logFolder.empty() || title.empty()) return "";
    return logFolder + "/" + title + ".rtf";
}

std::string RestoreLogPath(const std::string& logFolder) {
    if (logFolder.empty()) return "";
    // Every restore writes the same file name in the Log Folder.
    return logFolder + "/RestoreLog.rtf";
}

}  // namespace logbook
