// The extension table that picks the send mode of a file.
#include "FileExtensions.h"

#include <sys/stat.h>

#include "InstalledPath.h"
#include "PrinterTypes.h"
#include "PropertyList.h"

#ifndef QOR_FILE_EXTENSIONS_FROM_PROGRAM
#error "the build names the folder of the installed extension table"
#endif

namespace qor::printers {

namespace {

// The table names a handful of extensions; a file far larger is not one.
constexpr off_t kMaxTableSize = 1 << 20;

// Sets the message only when a pointer was passed. read defaults to null, so determineFileType
// never gets a reason.
void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

}  // namespace

std::filesystem::path FileExtensions::defaultTablePath() {
    return core::installedPath(
        "QOR_FILE_EXTENSIONS",
        std::filesystem::path(QOR_FILE_EXTENSIONS_FROM_PROGRAM) / "FileExtensions.plist");
}

// Checks in order that the table is a regular file, no larger than kMaxTableSize, parses as a
// property list, and is a dictionary. The first failure sets the reason and returns nothing. The
// size test uses stat, so an oversized file is refused unread.
std::optional<FileExtensions> FileExtensions::read(const std::filesystem::path& table,
                                                   std::string* error) {
    struct stat info {};
    if (::stat(table.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        setError(error, table.string() + " is not a readable file");
        return std::nullopt;
    }
    if (info.st_size > kMaxTableSize) {
        setError(error, table.string() + " is too large for an extension table");
        return std::nullopt;
    }
    std::optional<core::Value> value = core::readPropertyListFile(table, error);
    if (!value) return std::nullopt;
    if (!value->asDictionary()) {
        setError(error, table.string() + " is not a dictionary");
        return std::nullopt;
    }
    // The dictionary is moved out of the parsed value into the new table.
    return FileExtensions(std::move(*value->asDictionary()));
}

std::string FileExtensions::extensionOf(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // rfind takes the last dot: "report.tar.gz" gives "gz", ".profile" gives "profile", and "a."
    // gives an empty extension.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string FileExtensions::sendModeForPath(const std::filesystem::path& file) const {
    // The lookup is exact-case, so "PS" and "ps" are different keys.
    const std::string* mode = table_.findString(extensionOf(file));
    return mode ? *mode : std::string(kSendModeRaw);
}

std::string determineFileType(const std::filesystem::path& file,
                              const std::filesystem::path& table) {
    // Reads and parses the table afresh on every call; nothing is cached.
    std::optional<FileExtensions> extensions = FileExtensions::read(table);
    return extensions ? extensions->sendModeForPath(file) : std::string(kSendModeRaw);
}

}  // namespace qor::printers
