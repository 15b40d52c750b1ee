// Reading and writing property lists (XML and binary) as Value trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "Value.h"

namespace qor::core {

enum class PropertyListFormat { Xml, Binary };

// Deeper nesting of arrays and dictionaries than this is refused.
inline constexpr std::size_t kMaxPropertyListDepth = 512;
// The largest file that readFileBytes reads unless told otherwise: far above any bundle's
// property lists or strings files.
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// Parses XML or binary property-list bytes (the format is recognised from the bytes).
// On failure gives nothing and, when asked, a message saying why. Nesting is measured on
// the bytes before libplist parses them, whose tree building and freeing recurse.
std::optional<Value> readPropertyList(std::span<const std::uint8_t> bytes,
                                      std::string* error = nullptr);
std::optional<Value> readPropertyList(std::string_view bytes, std::string* error = nullptr);
std::optional<Value> readPropertyListFile(const std::filesystem::path& path,
                                          std::string* error = nullptr);

// Serialises a value; fails for a value that holds None anywhere.
std::optional<Data> writePropertyList(const Value& value, PropertyListFormat format,
                                      std::string* error = nullptr);
// Writes the whole file or nothing: the bytes go to a temporary file beside the target,
// which then replaces it.
bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PropertyListFormat format, std::string* error = nullptr);

// How deeply the arrays and dictionaries of property-list bytes can nest, read the way
// libplist reads them: never less than the depth of the tree libplist would build. For
// bytes that cannot be measured, SIZE_MAX: XML text with a NUL byte, binary bytes whose
// object table is malformed, cyclic, expands to too many objects or has a string with a
// NUL character.
std::size_t propertyListNesting(std::span<const std::uint8_t> bytes);

// Reads a whole regular file of at most maxBytes into memory; nothing, with the reason,
// for a missing or unreadable file, anything but a regular file (a folder, a FIFO, a
// device, a link to one) and a larger file.
std::optional<Data> readFileBytes(const std::filesystem::path& path, std::string* error = nullptr,
                                  std::size_t maxBytes = kMaxFileBytes);

}  // namespace qor::core
