#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A temporary file or link of ours beside its target: short whatever the
// target's name (a name of 255 bytes still gets one), and named so that a
// later run tells it apart from the user's files.
std::string TemporaryName(unsigned serial);
// Whether a name is such a temporary of a process that no longer runs.
bool IsLeftTemporary(std::string_view name);
// Removes the temporaries that killed processes of ours left in a folder
// (a descriptor of it); the count removed.
int RemoveLeftTemporaries(int folderFd);

// Folders below one root, opened folder by folder so that no path is too
// long, and made where missing. The folders of the last path opened are
// kept open: the next path in the same folder costs nothing.
class FolderOpener {
public:
    // `followLinks`: a link on the way is followed (the user's own path) or
    // refused.
    FolderOpener(std::string root, bool followLinks);
    ~FolderOpener();
    FolderOpener(const FolderOpener&) = delete;
    FolderOpener& operator=(const FolderOpener&) = delete;

    struct Opened {
        int fd = -1;              // O_PATH descriptor, the opener's own; -1 on failure
        int error = 0;            // errno when it failed
        bool throughLink = false;  // it failed at a link that is not followed
        bool made = false;         // the folder itself was made now
    };
    // root/relative ("" is the root itself); `create` makes missing folders.
    // The descriptor stays valid until the next call.
    Opened Open(std::string_view relative, bool create);

private:
    void OpenRoot(bool create);
    void CloseFrom(size_t depth);

    std::string m_root;
    bool m_followLinks;
    int m_rootFd = -1;
    int m_rootError = 0;
    // The folders of the last path opened, outermost first: their names and
    // descriptors.
    std::vector<std::pair<std::string, int>> m_chain;
};

// Writes a file's bytes at its end, leaving runs of zeros of a whole block
// as holes: a sparse file stays sparse.
class SparseWriter {
public:
    explicit SparseWriter(int fd) : m_fd(fd) {}
    // 0, or an errno.
    int Write(const char* data, size_t size);
    // Gives the file its length where it ends in a hole; 0 or an errno.
    int Finish();

private:
    int Flush(const char* data, size_t size);

    int m_fd;
    uint64_t m_position = 0;
    bool m_endsInHole = false;
};

}  // namespace platform
