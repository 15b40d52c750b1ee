// The in-process notification centre.
#include "NotificationCenter.h"

#include <algorithm>

namespace qor::core {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(mutex_);
    entries_.push_back({next_, std::move(name), std::move(observer)});
    return next_++;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::postNotification(std::string_view name, const void* object) {
    // The observers run without the lock held, from a copy, so that they may observe or
    // stop observing themselves.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.name == name) matching.push_back(e.observer);
    }
    for (const Observer& observer : matching) observer(name, object);
}

}  // namespace qor::core
