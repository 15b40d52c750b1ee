// The extension table: which send mode a file goes in, by the extension of its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Value.h"

namespace qor::printers {

class FileExtensions {
  public:
    // The table QOR_FILE_EXTENSIONS names, else the one installed with the running program
    // (share/quorvan/FileExtensions.plist beside its bin folder).
    static std::filesystem::path defaultTablePath();

    // Reads a table: a property-list dictionary from extension (no dot, exact case) to send
    // mode. Nothing, with a reason, when the file cannot be read or is not such a table.
    static std::optional<FileExtensions> read(const std::filesystem::path& table,
                                              std::string* error = nullptr);
    explicit FileExtensions(core::Dictionary table) : table_(std::move(table)) {}

    // The send mode for the file: the table's text under the extension (the part of the
    // file's name after its last "."; empty when it has none), else "Raw".
    std::string sendModeForPath(const std::filesystem::path& file) const;

    // The extension as the table is keyed.
    static std::string extensionOf(const std::filesystem::path& file);

  private:
    core::Dictionary table_;
};

// The send mode for the file from the table at the path, read afresh; "Raw" when the table
// cannot be read or does not list the extension.
std::string determineFileType(
    const std::filesystem::path& file,
    const std::filesystem::path& table = FileExtensions::defaultTablePath());

}  // namespace qor::printers
