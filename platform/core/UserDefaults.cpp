// User defaults in one property-list file: bounded reads, locked atomic writes, and a bad
// file kept aside instead of overwritten.
#include "UserDefaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "PropertyList.h"

namespace qor::core {

namespace {

// Settings files are small; anything far larger is not one of ours.
constexpr std::size_t kMaxFileSize = 8u << 20;
// How long a write waits for another program's write to finish.
constexpr auto kLockPatience = std::chrono::seconds(10);

std::mutex hookMutex;
// Copied under hookMutex and called after the mutex is released, so the hook runs unlocked and may
// take its time.
std::function<void()> beforeReplaceHook;

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// Reads errno when called, so it must run before any other call can change errno.
std::string errnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Owns a descriptor and closes it on destruction unless release() has handed it over.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Loops over short writes and retries on EINTR. A write that makes no progress counts as failure,
// so the loop cannot spin forever.
bool writeAll(int fd, const Data& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "<file>.bad-20261213T035900Z", with "-2", "-3", ... when that name is taken.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path,
                                               std::string& why) {
    // The stamp is in UTC. RENAME_NOREPLACE never overwrites an earlier bad file; a second one in
    // the same second is named "-2". Any error other than EEXIST ends the attempts.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path.string() + ".bad-" + stamp;
    for (int n = 1; n <= 100; ++n) {
        std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) break;
    }
    // errno still holds the error from the last renameat2 attempt.
    why = errnoText("cannot move aside", path);
    return std::nullopt;
}

}  // namespace

struct UserDefaults::Contents {
    // missing: there is no file and root is empty. unusable: the file was read but is not a
    // regular file, is too large, cannot be parsed or is not a dictionary. unreadable: opening,
    // examining or reading failed for a reason other than ENOENT.
    enum State { missing, ok, unusable, unreadable } state = missing;
    Dictionary root;
    std::string why;
};

UserDefaults::UserDefaults(std::filesystem::path file) : path_(std::move(file)) {}

UserDefaults::~UserDefaults() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::filesystem::path UserDefaults::standardPath(std::string_view suite) {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home && *home ? home : "/") / ".config";
    }
    return config / suite / "defaults.plist";
}

// Registered values are only fallbacks in objectForKey and are never written. Registering a key
// again replaces its value.
void UserDefaults::registerDefaults(const Dictionary& defaults) {
    for (const auto& [key, value] : defaults) registered_.set(key, value);
}

UserDefaults::Contents UserDefaults::load(bool moveAsideWhenBad) {
    Contents c;
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO; the S_ISREG check below then
    // refuses it.
    Fd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0) {
        if (errno == ENOENT) return c;
        c.state = Contents::unreadable;
        c.why = errnoText("cannot open", path_);
        return c;
    }
    // Starts as unusable, so the non-regular and too-large branches only need to set why.
    c.state = Contents::unusable;
    Data bytes;
    if (::fstat(file.get(), &info) != 0) {
        c.state = Contents::unreadable;
        c.why = errnoText("cannot examine", path_);
        return c;
    } else if (!S_ISREG(info.st_mode)) {
        c.why = path_.string() + " is not a regular file";
    } else {
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                c.state = Contents::unreadable;
                c.why = errnoText("cannot read", path_);
                return c;
            }
            if (n == 0) break;
            // Checked before appending: reading stops at the first chunk that would cross the
            // limit.
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
                c.why = path_.string() + " is larger than " + std::to_string(kMaxFileSize >> 20) +
                        " MiB";
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    if (c.why.empty()) {
        std::string why;
        std::optional<Value> value = readPropertyList(std::span<const std::uint8_t>(bytes), &why);
        if (!value) {
            c.why = path_.string() + " cannot be parsed: " + why;
        } else if (!value->asDictionary()) {
            c.why = path_.string() + " holds a " + std::string(kindName(value->kind())) +
                    ", not a dictionary";
        } else {
            c.state = Contents::ok;
            c.root = std::move(*value->asDictionary());
            return c;
        }
    }
    // Only unusable contents get here, because unreadable ones returned early.
    if (!moveAsideWhenBad) return c;

    // Another program may have just replaced the bad file; look again under the lock
    // before moving anything.
    std::string lockError;
    // Inside setObject the lock is already held, and acquire only raises the depth.
    if (!acquire(&lockError)) {
        c.why += "; " + lockError;
        return c;
    }
    // Reloads without moving anything, so the recursion goes one level deep. Only a file that is
    // still unusable is moved aside; after the move the state becomes missing and a write may then
    // create a new file.
    Contents again = load(false);
    if (again.state == Contents::unusable) {
        std::string why;
        if (auto target = moveAside(path_, why)) {
            again.state = Contents::missing;
            again.why += "; moved to " + target->string();
        } else {
            again.why += "; " + why;
        }
    }
    release();
    return again;
}

// Reads the file on every call. A problem is reported, but lookup still goes on: a bad file leaves
// root empty, so the registered default or an empty Value comes back.
Value UserDefaults::objectForKey(std::string_view key, std::string* problem) {
    Contents c = load(true);
    if (!c.why.empty()) setError(problem, c.why);
    if (const Value* stored = c.root.find(key)) return *stored;
    if (const Value* fallback = registered_.find(key)) return *fallback;
    return {};
}

// Holds the lock for the whole read-modify-write so that writers sharing the lock file cannot lose
// each other's changes. Unlock gives back one level on every return.
bool UserDefaults::setObject(std::string_view key, Value value, std::string* error) {
    std::string why;
    if (!acquire(&why)) {
        setError(error, why);
        return false;
    }
    struct Unlock {
        UserDefaults* self;
        ~Unlock() { self->release(); }
    } unlock{this};

    Contents c = load(true);
    // After load(true), unusable remains only when moving the file aside failed.
    if (c.state == Contents::unusable || c.state == Contents::unreadable) {
        // Writing now would destroy a file that could not be kept aside.
        setError(error, c.why);
        return false;
    }
    c.root.set(std::string(key), std::move(value));
    std::optional<Data> bytes = writePropertyList(c.root, PropertyListFormat::Xml, &why);
    if (!bytes) {
        setError(error, "cannot write " + path_.string() + ": " + why);
        return false;
    }
    // A value that would not read back the same (text the format cannot carry) would make
    // the whole file unreadable next time.
    std::optional<Value> reread = readPropertyList(std::span<const std::uint8_t>(*bytes));
    if (!reread || !(*reread == Value(c.root))) {
        setError(error, "cannot write " + path_.string() + ": the settings would not read back");
        return false;
    }

    const std::filesystem::path folder = path_.parent_path();
    // The hidden temporary file sits in the same folder, so the rename stays on one file system
    // and replaces the target in a single step.
    std::string tempName = (folder / ("." + path_.filename().string() + ".XXXXXX")).string();
    Fd temp(::mkostemp(tempName.data(), O_CLOEXEC));
    if (temp.get() < 0) {
        setError(error, errnoText("cannot create a file in", folder));
        return false;
    }
    const bool written = writeAll(temp.get(), *bytes) && ::fsync(temp.get()) == 0;
    // Keeps the errno of a failed write or fsync, which close could overwrite. When only close
    // fails, its own errno is reported.
    const int savedErrno = errno;
    if (::close(temp.release()) != 0 || !written) {
        errno = written ? errno : savedErrno;
        setError(error, errnoText("cannot write", tempName));
        ::unlink(tempName.c_str());
        return false;
    }
    {
        std::function<void()> hook;
        {
            std::lock_guard guard(hookMutex);
            hook = beforeReplaceHook;
        }
        if (hook) hook();
    }
    // Readers see either the old file or the new one, never a partial one.
    if (::rename(tempName.c_str(), path_.c_str()) != 0) {
        setError(error, errnoText("cannot replace", path_));
        ::unlink(tempName.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

// Reentrant: nested calls only count depth. Folder creation errors are ignored, and the open below
// then reports them. The lock lives on a separate ".lock" file, which the rename of the settings
// file does not replace. flock is polled every 10 ms for up to 10 seconds.
bool UserDefaults::acquire(std::string* error) {
    if (lockDepth_ > 0) {
        ++lockDepth_;
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    const std::filesystem::path lockPath = path_.string() + ".lock";
    Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        setError(error, errnoText("cannot open", lockPath));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            setError(error, errnoText("cannot lock", lockPath));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            setError(error, path_.string() + " is locked by another program");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The descriptor stays open while the lock is held; release closes it when the depth returns
    // to zero.
    lockFd_ = fd.release();
    lockDepth_ = 1;
    return true;
}

void UserDefaults::release() {
    if (lockDepth_ > 0 && --lockDepth_ == 0) {
        ::close(lockFd_);  // closing drops the lock
        lockFd_ = -1;
    }
}

// The Lock returned holds one level of the lock until it is destroyed.
std::optional<UserDefaults::Lock> UserDefaults::lock(std::string* error) {
    if (!acquire(error)) return std::nullopt;
    return Lock(this);
}

UserDefaults::Lock::~Lock() {
    // Gives back one level, and only when this Lock has an owner.
    if (owner_) owner_->release();
}

// The hook runs in setObject after the temporary file is written and before it replaces the
// settings file.
void UserDefaults::setBeforeReplaceHookForTesting(std::function<void()> hook) {
    std::lock_guard guard(hookMutex);
    beforeReplaceHook = std::move(hook);
}

}  // namespace qor::core
