/*
 * Keeps a registry of running instances in a per-user runtime folder, so another program can find
 * one by class and title and ask it to come forward. Each instance holds an flock on its own .lock
 * file, writes a four-line .instance entry (class, title, process number, socket name) and listens
 * on a unix socket in the temporary folder. Readers list the entries, remove any whose lock is
 * free together with its lock and socket, and send the word show to the one they chose. SetTitle
 * rewrites the entry only after Register succeeded, and the destructor removes what was made.
 */
#include "platform/Instances.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::string EntryPath(pid_t pid) { return InstancesFolder() + "/" + std::to_string(pid) + ".instance"; }
// A live instance holds an flock on this file; one that was killed holds none.
std::string LockPath(pid_t pid) { return InstancesFolder() + "/" + std::to_string(pid) + ".lock"; }

// The address of an instance's socket, named in the temporary folder; false
// when the path does not fit one.
bool SocketAddress(const std::string& socketName, sockaddr_un& address) {
    const std::string path = GetWindowsTempFolder() + "/" + socketName;
    address = {};
    address.sun_family = AF_UNIX;
    // The check leaves room for the terminating zero that memcpy copies with the path.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void RemoveSocket(const std::string& socketName) {
    sockaddr_un address;
    if (SocketAddress(socketName, address)) ::unlink(address.sun_path);
}

// Waits for fd to be ready for `events`, at most `milliseconds`.
bool Ready(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    int n;
    while ((n = ::poll(&p, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

// Whether the instance that wrote the entry is gone. Its lock tells, even
// when its process number has been given to another program since.
bool Stale(const InstanceInfo& info) {
    const int fd = ::open(LockPath(info.pid).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Without a lock file the process number decides: the entry is stale only when kill reports no
    // such process, so a permission error counts as alive.
    if (fd < 0) return ::kill(info.pid, 0) != 0 && errno == ESRCH;
    // A lock that can be taken is held by no process; taking it costs nothing, since the close
    // right after releases it.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void RemoveStale(const std::string& entryPath, const InstanceInfo& info) {
    ::unlink(entryPath.c_str());
    ::unlink(LockPath(info.pid).c_str());
    RemoveSocket(info.socketName);
}

bool WriteEntry(const InstanceInfo& info) {
    // One field per line, in the order ReadEntry reads them back.
    const std::string text = info.className + "\n" + info.title + "\n" + std::to_string(info.pid) + "\n" +
                             info.socketName + "\n";
    return WriteSessionFileAtomically(EntryPath(info.pid), text) == 0;
}

std::optional<InstanceInfo> ReadEntry(const std::string& path) {
    std::string text;
    if (ReadWholeFile(path, text) != 0) return std::nullopt;
    std::istringstream in(text);
    InstanceInfo info;
    std::string pid;
    // A missing line, or a process number stol cannot read, makes the entry unreadable;
    // LiveInstances then skips it without removing it.
    if (!std::getline(in, info.className) || !std::getline(in, info.title) || !std::getline(in, pid) ||
        !std::getline(in, info.socketName))
        return std::nullopt;
    try {
        info.pid = static_cast<pid_t>(std::stol(pid));
    } catch (...) {
        return std::nullopt;
    }
    return info;
}

// Every live instance, oldest entry first. An entry left by a process that
// died is stale: it goes, with its lock and its socket.
std::vector<InstanceInfo> LiveInstances() {
    std::vector<InstanceInfo> live;
    const std::string folder = InstancesFolder();
    std::vector<FolderEntry> entries;
    // A folder that cannot be listed gives no entries and so no live instances.
    ListFolder(folder, entries);
    for (const auto& entry : entries) {
        const std::string& name = entry.name;
        // Longer than 9 characters, so a file named only ".instance" is skipped.
        if (name.size() <= 9 || !name.ends_with(".instance")) continue;
        auto info = ReadEntry(folder + "/" + name);
        if (!info) continue;
        if (Stale(*info))
            RemoveStale(folder + "/" + name, *info);
        else
            live.push_back(std::move(*info));
    }
    return live;
}

}  // namespace

// The listening socket, served from the event loop: each program that
// connects sends a word and is hung up on.
struct InstanceRegistration::Impl {
    InstanceInfo info;
    std::function<void()> onShow;
    // True once the entry was written; the destructor removes only an entry it wrote.
    bool registered = false;
    // Holds this instance's flock for its whole life; -1 until Register takes it.
    int lockFd = -1;
    int listenFd = -1;
    std::unique_ptr<QSocketNotifier> listening;
    // One read notifier per accepted connection, each erased once it has been served.
    std::vector<std::unique_ptr<QSocketNotifier>> callers;

    bool Listen(std::string& error);
    void Accept();
    void Serve(QSocketNotifier* caller);
};

bool InstanceRegistration::Impl::Listen(std::string& error) {
    sockaddr_un address;
    if (!SocketAddress(info.socketName, address)) {
        error = "the local socket " + info.socketName + " cannot be made: its path is too long";
        return false;
    }
    ::unlink(address.sun_path);
    // Non-blocking, so Accept can take connections until accept4 reports that none are left.
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 16) != 0) {
        error = "the local socket " + info.socketName + " cannot be made: " + GetSystemErrorText(errno);
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        return false;
    }
    listening = std::make_unique<QSocketNotifier>(listenFd, QSocketNotifier::Read);
    QObject::connect(listening.get(), &QSocketNotifier::activated, [this] { Accept(); });
    return true;
}

void InstanceRegistration::Impl::Accept() {
    int fd;
    // One activation takes every pending connection; each gets its own notifier that calls Serve
    // when the caller sends.
    while ((fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        callers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
        QSocketNotifier* caller = callers.back().get();
        QObject::connect(caller, &QSocketNotifier::activated, [this, caller] { Serve(caller); });
    }
}

void InstanceRegistration::Impl::Serve(QSocketNotifier* caller) {
    char word[16];
    const ssize_t n = ::read(static_cast<int>(caller->socket()), word, sizeof word);
    // An interrupted or spurious wake-up leaves the caller for the next activation; any other
    // result, including 0 from a caller that hung up, ends the connection.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Only the first four bytes are compared, so the "show\n" that AskToShow sends matches.
    const bool show = n >= 4 && std::memcmp(word, "show", 4) == 0;
    const int fd = static_cast<int>(caller->socket());
    // The descriptor was taken before the notifier is released, and disabling it keeps it from
    // firing again before deleteLater destroys it.
    caller->setEnabled(false);
    const auto it = std::find_if(callers.begin(), callers.end(), [&](const auto& c) { return c.get() == caller; });
    // Deleted later: this runs inside the notifier's own signal.
    it->release()->deleteLater();
    callers.erase(it);
    ::close(fd);
    // The close is what AskToShow waits for on the other side; onShow runs only after the
    // connection is gone from callers.
    if (show && onShow) onShow();
}

InstanceRegistration::InstanceRegistration() : m_impl(std::make_unique<Impl>()) {}

// Tears down accepted connections, the listening notifier, the socket and its file, the entry,
// then the lock file, whose flock the close releases.
InstanceRegistration::~InstanceRegistration() {
    for (auto& caller : m_impl->callers) ::close(static_cast<int>(caller->socket()));
    m_impl->callers.clear();
    m_impl->listening.reset();
    if (m_impl->listenFd >= 0) {
        ::close(m_impl->listenFd);
        RemoveSocket(m_impl->info.socketName);
    }
    if (m_impl->registered) ::unlink(EntryPath(m_impl->info.pid).c_str());
    if (m_impl->lockFd >= 0) {
        ::unlink(LockPath(m_impl->info.pid).c_str());
        ::close(m_impl->lockFd);
    }
}

bool InstanceRegistration::Register(const std::string& className, const std::string& title,
                                    std::function<void()> onShow) {
    // RuntimeFolder fills m_error when the folder cannot be used.
    if (RuntimeFolder(&m_error).empty()) return false;
    if (int err = CreateFolderPath(InstancesFolder())) {
        m_error = "the folder " + InstancesFolder() + " cannot be made: " + GetSystemErrorText(err);
        return false;
    }
    // Programs that were killed left their entries: whoever registers next
    // clears them.
    LiveInstances();
    Impl& impl = *m_impl;
    // The socket name ends in the user and process numbers, e.g. "-1000-4242" for user 1000 and
    // process 4242.
    impl.info = {className, title, ::getpid(), "vellora-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid())};
    impl.onShow = std::move(onShow);
    // The lock and the socket are made once, so a second Register only updates class, title and
    // callback and rewrites the entry.
    if (impl.lockFd < 0) {
        impl.lockFd = ::open(LockPath(impl.info.pid).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (impl.lockFd < 0 || ::flock(impl.lockFd, LOCK_EX | LOCK_NB) != 0) {
            m_error = "the instance lock in " + InstancesFolder() + " cannot be taken: " + GetSystemErrorText(errno);
            return false;
        }
    }
    // The entry is written last, so a reader never finds one whose socket is not yet listening.
    if (impl.listenFd < 0 && !impl.Listen(m_error)) return false;
    impl.registered = WriteEntry(impl.info);
    if (!impl.registered) m_error = "the instance entry in " + InstancesFolder() + " cannot be written";
    return impl.registered;
}

bool InstanceRegistration::SetTitle(const std::string& title) {
    m_impl->info.title = title;
    // Before a successful Register nothing is written and false comes back, though the title is
    // kept.
    return m_impl->registered && WriteEntry(m_impl->info);
}

std::string RuntimeFolder(std::string* why) {
    // An unset or empty XDG_RUNTIME_DIR falls back to a runtime-<uid> folder in the temporary
    // folder.
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    // Where no session made one (cron, ssh): a private folder of our own.
    const std::string folder =
        set && *set ? std::string(set) : GetWindowsTempFolder() + "/runtime-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // Whether mkdir made the folder or it already existed, the stat decides: it must be a folder
    // owned by this user with no group or other write bits (mode & 0022).
    struct stat st {};
    std::string problem;
    if (::stat(folder.c_str(), &st) != 0)
        problem = GetSystemErrorText(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "it is not a folder";
    else if (st.st_uid != ::getuid())
        problem = "it belongs to another user";
    else if ((st.st_mode & 0022) != 0)
        problem = "others may write to it";
    if (problem.empty()) return folder;
    if (why) *why = "the runtime folder " + folder + " cannot be used: " + problem;
    return "";
}

std::string InstancesFolder() {
    const std::string runtime = RuntimeFolder(nullptr);
    return runtime.empty() ? "" : runtime + "/vellora/instances";
}

std::vector<InstanceInfo> ListInstances(const std::string& className) {
    std::vector<InstanceInfo> found;
    for (auto& info : LiveInstances())
        if (info.className == className) found.push_back(std::move(info));
    return found;
}

// The first listed instance of the class whose title contains part; an empty part matches the
// first one.
std::optional<InstanceInfo> FindInstance(const std::string& className, const std::string& part) {
    for (const auto& info : ListInstances(className))
        if (info.title.find(part) != std::string::npos) return info;
    return std::nullopt;
}

bool AskToShow(const InstanceInfo& instance) {
    sockaddr_un address;
    if (!SocketAddress(instance.socketName, address)) return false;
    // A blocking socket: connect and send wait as long as they need, and only the wait for the
    // hang-up is bounded.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    constexpr char kWord[] = "show\n";
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::send(fd, kWord, sizeof kWord - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kWord - 1);
    // The instance hangs up once it has read the word.
    char rest;
    // Waits up to 2000 ms for the hang-up or a byte, so the word is read before this side closes;
    // the result depends only on the send.
    if (sent && Ready(fd, POLLIN, 2000)) {
        while (::read(fd, &rest, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
    return sent;
}

}  // namespace platform
