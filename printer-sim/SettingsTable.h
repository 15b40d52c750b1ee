// The printer's side of the table of NPAP settings commands: the command and flag bytes,
// the products, and each setting with its values and factory value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::printersim {

struct SettingEntry {
    std::string path;  // where the utility shows it, "/" between the levels
    std::uint8_t id = 0;
    std::vector<std::pair<std::string, std::uint8_t>> values;  // name and byte
    std::string factoryValue;
    std::vector<std::string> products;  // empty: every product has it

    const std::uint8_t* byteOf(const std::string& name) const;
    const std::string* nameOf(std::uint8_t byte) const;
    bool servesProduct(const std::string& product) const;
};

struct SettingsTable {
    std::uint8_t productNameCommand = 0;
    std::uint8_t readSettingCommand = 0;
    std::uint8_t writeSettingCommand = 0;
    std::uint8_t factoryDefaultCommand = 0;
    std::uint8_t printMenusCommand = 0;
    std::uint8_t questionFlag = 0;
    std::uint8_t replyFlag = 0;
    std::uint8_t replyBit = 0;
    std::uint8_t notUnderstood = 0;
    std::vector<std::string> products;
    std::vector<SettingEntry> settings;

    // Nothing, with the reason, for a file that is not such a table.
    static std::optional<SettingsTable> read(const std::filesystem::path& file,
                                             std::string* error = nullptr);
    // The settings one product has, in the table's order.
    std::vector<const SettingEntry*> settingsOf(const std::string& product) const;
};

}  // namespace qor::printersim
