// The in-process notification centre: observers by name, posts delivered synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

class NotificationCenter {
  public:
    // The object a post carries; observers that need nothing from it ignore it.
    using Observer = std::function<void(std::string_view name, const void* object)>;
    using Token = std::uint64_t;

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    // Observes every post of the name, whatever its object. The token removes it again.
    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);

    // Runs every observer of the name, in the order they were added, before it returns.
    // Observers may add or remove observers; those changes apply from the next post.
    void postNotification(std::string_view name, const void* object = nullptr);

  private:
    struct Entry {
        Token token;
        std::string name;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

// Removes its observer when it goes out of scope.
class ScopedObserver {
  public:
    ScopedObserver(NotificationCenter& center, std::string name,
                   NotificationCenter::Observer observer)
        : center_(center), token_(center.addObserver(std::move(name), std::move(observer))) {}
    ~ScopedObserver() { center_.removeObserver(token_); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

  private:
    NotificationCenter& center_;
    NotificationCenter::Token token_;
};

}  // namespace qor::core
