#pragma once

#include <string>

namespace jobmodel {

// What "Delete Job" moved to the Trash besides the job file.
struct DeletedJobFiles {
    std::string taskName;  // the task it had, whose schedule the caller takes away
    bool taskFile = false;
    bool indexFile = false;
};

// The file work of "Delete Job": refuses the job open in the editor, reads
// the chosen job with the editor's checks, then moves the job file, its
// scheduler task file and its index file to the Trash. Returns true when
// the job file went to the Trash.
bool DeleteJobFiles(const std::string& jobPath, const std::string& openJobPath, DeletedJobFiles* deleted = nullptr);

}  // namespace jobmodel
