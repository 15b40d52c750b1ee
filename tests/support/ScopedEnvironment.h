// Environment variables set for one test and put back as they were afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::test {

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    // One variable set (or, with no value, unset) for the life of the object.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) {
        set(name, value);
    }
    // Puts back every variable, the last one changed first.
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets the variable, or unsets it with no value; the value before the first change of each
    // variable is the one restored.
    void set(const std::string& name, const std::optional<std::string>& value);
    void unset(const std::string& name) { set(name, std::nullopt); }
    // The user's languages: one language, as LANGUAGE and the locale give it.
    void language(const std::string& code);

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qor::test
