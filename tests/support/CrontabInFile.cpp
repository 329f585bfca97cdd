/*
 * Stands a shell script in for the user's crontab program, keeping the table in a file in the
 * given folder. The constructor points VELLORA_CRONTAB at the script and puts the runner's folder
 * first on PATH. The destructor undoes both, so the object must outlive the code under test.
 */
#include "tests/support/CrontabInFile.h"

#include "tests/support/IsolatedUser.h"

#include <cstdlib>
#include <sys/stat.h>

namespace testsupport {

CrontabInFile::CrontabInFile(const std::string& folder, const std::string& runner) : m_table(folder + "/crontab") {
    const std::string program = folder + "/crontab.sh";
    // Reading with -l fails with exit 2 while "<table>.broken" exists, and with exit 1 while there
    // is no table; "-" stores standard input.
    WriteFile(program, "#!/bin/sh\ntable='" + m_table +
                           "'\n"
                           "[ -e \"$table.broken\" ] && [ \"$1\" = -l ] && { echo 'crontab: cannot read' >&2; exit 2; }\n"
                           "if [ \"$1\" = -l ]; then\n"
                           "  [ -e \"$table\" ] || { echo 'no crontab for ann' >&2; exit 1; }\n"
                           "  cat \"$table\"\n"
                           "elif [ \"$1\" = - ]; then\n"
                           "  cat > \"$table\"\n"
                           "fi\n");
    ::chmod(program.c_str(), 0755);
    setenv("VELLORA_CRONTAB", program.c_str(), 1);
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    // A runner path with no slash leaves rfind at npos, and the whole string is used as the
    // folder.
    const std::string runnerFolder = runner.substr(0, runner.rfind('/'));
    setenv("PATH", (runnerFolder + ":" + m_savedPath).c_str(), 1);
}

CrontabInFile::~CrontabInFile() {
    unsetenv("VELLORA_CRONTAB");
    // A PATH that was unset comes back empty, not unset.
    setenv("PATH", m_savedPath.c_str(), 1);
}

}  // namespace testsupport
