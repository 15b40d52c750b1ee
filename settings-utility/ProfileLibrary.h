// The configuration profiles of the Printer Settings utility: which profile serves a
// printer model, and the path lookup into a profile's settings tree.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Value.h"

namespace qor::settings {

// Profile keys the utility reads.
inline constexpr std::string_view kModelsKey = "Models";
inline constexpr std::string_view kSettingsKey = "Settings";
inline constexpr std::string_view kFactoryDefaultKey = "Factory Default";
inline constexpr std::string_view kPrintMenusKey = "Print Menus";
inline constexpr std::string_view kLeafKey = "Leaf";
inline constexpr std::string_view kSetterKey = "Setter";
inline constexpr std::string_view kGetterKey = "Getter";
inline constexpr std::string_view kDatastreamKey = "Datastream";
inline constexpr std::string_view kGetterFormatKey = "Getter Format";
inline constexpr std::string_view kResponseProcessorKey = "Response Processor";

// A profile is an item "<name>.configdef" of the profiles folder, laid out as a bundle:
// <name>.configdef/Contents/Resources/settings.plist, a property-list dictionary.
inline constexpr std::string_view kProfileExtension = ".configdef";
inline constexpr std::string_view kProfilesFolder = "ConfigDefs";
std::filesystem::path profileSettingsFile(const std::filesystem::path& item);

// A settings.plist larger than this is not read.
inline constexpr std::uintmax_t kMaxProfileFileSize = 4u << 20;

class ProfileLibrary {
  public:
    // The one library of the process, built from the folder "ConfigDefs" of the utility's
    // resources at the first call (see Resources.h).
    static const ProfileLibrary& sharedInstance();

    // A library of the profile items in folder, read in the order of their names so that
    // the later name wins a model that two profiles list. A missing folder, and items that
    // cannot be read or are not dictionaries, contribute nothing.
    explicit ProfileLibrary(const std::filesystem::path& folder);

    // The profile (its whole top-level dictionary) whose "Models" list holds exactly this
    // text, or null.
    std::shared_ptr<const core::Value> profileForModel(std::string_view model) const;

    // The value a "/"-separated path reaches inside a tree of dictionaries and arrays, or
    // null. One leading "/" is dropped; the empty path gives the root itself; empty
    // components are keys like any other; into an array a component must be the canonical
    // decimal form of a 32-bit index.
    static const core::Value* objectForPath(const core::Value& dictionary, std::string_view path);

  private:
    std::map<std::string, std::shared_ptr<const core::Value>, std::less<>> profiles;
};

}  // namespace qor::settings
