#pragma once

#include <string>

namespace testsupport {

// The user's crontab kept in a file by a crontab program of the test's
// (a file "<table>.broken" makes reading it fail), with the build's runner
// on the PATH, where an installed one is found.
class CrontabInFile {
public:
    CrontabInFile(const std::string& folder, const std::string& runner);
    ~CrontabInFile();
    CrontabInFile(const CrontabInFile&) = delete;
    CrontabInFile& operator=(const CrontabInFile&) = delete;
    const std::string& Table() const { return m_table; }

private:
    std::string m_table;
    std::string m_savedPath;
};

}  // namespace testsupport
