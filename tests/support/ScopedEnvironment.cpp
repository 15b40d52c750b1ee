// Environment variables set for one test and put back as they were afterwards.
#include "ScopedEnvironment.h"

#include <cstdlib>

namespace qor::test {

// Going backwards restores the first value saved last: X unset, then set to "a" and to "b", is put
// back to "a" and then unset.
ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

// The old value is read before the change, so set can be called again for the same name.
void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

// With "fr", LANGUAGE becomes fr and LC_ALL and LANG fr.UTF-8; all four are restored with the
// object.
void ScopedEnvironment::language(const std::string& code) {
    set("LANGUAGE", code);
    set("LC_ALL", code + ".UTF-8");
    set("LC_MESSAGES", std::nullopt);
    set("LANG", code + ".UTF-8");
}

}  // namespace qor::test
