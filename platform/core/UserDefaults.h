// User defaults: one property-list file of settings that several programs of a suite share,
// written whole and atomically, one writer at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace qor::core {

class UserDefaults {
  public:
    // The file's root is a dictionary of these keys; nothing else is stored.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/<suite>/defaults.plist; ~/.config stands for XDG_CONFIG_HOME when it
    // is unset, empty or not an absolute path.
    static std::filesystem::path standardPath(std::string_view suite);

    const std::filesystem::path& path() const { return path_; }

    // Values given back for keys the file lacks. Kept in memory, never written.
    void registerDefaults(const Dictionary& defaults);

    // The stored value of the key, else its registered default, else None. A file that is
    // not a property-list dictionary is moved aside (to "<file>.bad-<time>") so that it is
    // never overwritten, and reads as empty; `problem` then says what happened, as it does
    // when the file cannot be read at all.
    Value objectForKey(std::string_view key, std::string* problem = nullptr);

    // Stores the value under the key, keeping every other key of the file: under the lock,
    // the file is read again, changed, written to a temporary file beside it, flushed to
    // disk and renamed over it. On failure the file is left as it was.
    bool setObject(std::string_view key, Value value, std::string* error = nullptr);

    // Holds the file's lock, which every write takes, so that a read and a later write of
    // this object form one step that no other process's write comes between. Writes of
    // this object while it is held go ahead; other processes wait.
    class Lock {
      public:
        Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock();

      private:
        friend class UserDefaults;
        explicit Lock(UserDefaults* owner) : owner_(owner) {}
        UserDefaults* owner_;
    };
    // Nothing, with a reason, when the lock cannot be had within a few seconds.
    std::optional<Lock> lock(std::string* error = nullptr);

    // Runs between writing the temporary file and renaming it, in tests that end the
    // process there.
    static void setBeforeReplaceHookForTesting(std::function<void()> hook);

  private:
    struct Contents;
    Contents load(bool moveAsideWhenBad);
    bool acquire(std::string* error);
    void release();

    std::filesystem::path path_;
    Dictionary registered_;
    int lockFd_ = -1;
    int lockDepth_ = 0;
};

}  // namespace qor::core
