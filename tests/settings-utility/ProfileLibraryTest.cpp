// Profile loading (which profile serves which model) and the path lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProfileLibrary.h"
#include "PropertyList.h"

namespace qor::settings {
namespace {

namespace fs = std::filesystem;
using core::Array;
using core::Data;
using core::Dictionary;
using core::Value;

// Each test gets its own empty folder under the test temp directory, named after the test, so
// profiles written by one test never reach another.
class ProfileLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / "profile-library" /
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder is removed before it is created so that items left by an earlier run of the
        // same test cannot add profiles.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void writeProfile(const std::string& item, const Value& settings) {
        // profileSettingsFile turns the item path into the path of its settings file, and the
        // directories leading to that file are created before the write.
        fs::path file = profileSettingsFile(folder / item);
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(core::writePropertyListFile(file, settings, core::PropertyListFormat::Xml));
    }

    // The Tag value is what tagOf reports, so a test can tell which profile answered a model.
    static Value profile(Array models, const std::string& tag) {
        return Dictionary{{"Models", std::move(models)}, {"Tag", tag}};
    }

    // Gives "none" when no profile serves the model, so every expectation is a plain string
    // comparison. The Tag is dereferenced unchecked, so any profile that can answer must carry a
    // string Tag.
    static std::string tagOf(const ProfileLibrary& library, std::string_view model) {
        auto found = library.profileForModel(model);
        if (!found) return "none";
        return *found->asDictionary()->findString("Tag");
    }

    fs::path folder;
};

TEST_F(ProfileLibraryTest, TheProfileReadLaterByNameWinsAModel) {
    // Written in the opposite order of their names, so the file system's order cannot decide.
    writeProfile("c.configdef", profile({"Other"}, "c"));
    // Both a and b list "Shared" and b must win. Since the items are written c, b, a, the winner
    // follows sorted names and not the order of creation.
    writeProfile("b.configdef", profile({"Shared", "Only B"}, "b"));
    writeProfile("a.configdef", profile({"Shared", "Only A"}, "a"));
    ProfileLibrary library(folder);
    EXPECT_EQ(tagOf(library, "Shared"), "b");
    EXPECT_EQ(tagOf(library, "Only A"), "a");
    EXPECT_EQ(tagOf(library, "Only B"), "b");
    EXPECT_EQ(tagOf(library, "Other"), "c");
    // Models are compared exactly.
    EXPECT_EQ(tagOf(library, "shared"), "none");
    EXPECT_EQ(tagOf(library, "Shared "), "none");
    // The empty model matches no profile.
    EXPECT_EQ(tagOf(library, ""), "none");
}

// Every broken item sits beside valid ones. The test passes only when the broken items add no
// model and do not keep the valid ones from loading.
TEST_F(ProfileLibraryTest, ItemsThatCannotServeContributeNothing) {
    writeProfile("good.configdef", profile({"Good", "Case"}, "good"));
    writeProfile("case.configdef", profile({"CASE"}, "upper"));
    // The top level is an array, not a dictionary.
    writeProfile("not-a-dictionary.configdef", Array{"Bad"});
    writeProfile("no-models.configdef", Dictionary{{"Tag", "none"}});
    writeProfile("models-not-strings.configdef",
                 Dictionary{{"Models", Array{1, Data{0x42}, "Mixed"}}, {"Tag", "mixed"}});
    writeProfile("wrong-extension.plist", profile({"Bad"}, "bad"));
    // A directory stands where the settings file should be.
    fs::create_directories(profileSettingsFile(folder / "directory.configdef"));
    // An item folder that holds no settings file.
    fs::create_directories(folder / "empty.configdef");
    {
        fs::path garbage = profileSettingsFile(folder / "garbage.configdef");
        fs::create_directories(garbage.parent_path());
        // The temporary stream is closed at the end of this statement, so the cut-off XML is on
        // disk before the library reads it.
        std::ofstream(garbage) << "<plist><dict><key>Models";
    }
    {
        fs::path huge = profileSettingsFile(folder / "huge.configdef");
        fs::create_directories(huge.parent_path());
        std::ofstream(huge) << "<plist>";
        // The file is padded with zero bytes to one byte past kMaxProfileFileSize, so it must be
        // refused for its size.
        fs::resize_file(huge, kMaxProfileFileSize + 1);
    }
    ProfileLibrary library(folder);
    EXPECT_EQ(tagOf(library, "Good"), "good");
    // "CASE" and "Case" are different models served by different profiles.
    EXPECT_EQ(tagOf(library, "CASE"), "upper");
    EXPECT_EQ(tagOf(library, "Case"), "good");
    EXPECT_EQ(tagOf(library, "Mixed"), "mixed");
    EXPECT_EQ(tagOf(library, "Bad"), "none");

    // A folder that does not exist gives a library that serves nothing, not a failure.
    EXPECT_EQ(tagOf(ProfileLibrary(folder / "missing"), "Good"), "none");
}

// The expected values are pointers into tree, so each case checks that objectForPath returns that
// very node and not an equal copy.
TEST(ObjectForPathTest, PathCases) {
    const Value tree = Dictionary{
        {"A", Dictionary{{"B", "text"}, {"D", Data{0x01}}}},
        {"", Dictionary{{"A", "under the empty key"}}},
        {"L", Array{"zero", "one", Dictionary{{"K", "deep"}}}},
        {"E", Dictionary{{"", Dictionary{{"x", "after empty"}}}}},
    };
    const Value& a = *tree.asDictionary()->find("A");
    struct Case {
        const char* path;
        const Value* expected;  // null: none
    };
    auto at = [&](const char* path) { return ProfileLibrary::objectForPath(tree, path); };
    const Value* text = a.asDictionary()->find("B");
    // Points to element 1 of the array under "L", the string "one".
    const Value* one = &(*tree.asDictionary()->findArray("L"))[1];
    const Case cases[] = {
        {"", &tree},
        {"/", &tree},
        {"A", &a},
        {"/A/B", text},
        {"A/B", text},
        {"A/D", a.asDictionary()->find("D")},
        {"//A", tree.asDictionary()->findDictionary("")->find("A")},  // one "/" dropped only
        {"A/", nullptr},                                              // trailing empty key
        {"A/B/C", nullptr},                                           // past a string
        {"A/D/0", nullptr},                                           // past data
        {"A/X", nullptr},
        {"A/X/Y", nullptr},
        {"L/1", one},
        {"L/2/K", tree.asDictionary()->findArray("L")->at(2)->asDictionary()->find("K")},
        {"L/01", nullptr},
        {"L/+1", nullptr},
        {"L/ 1", nullptr},
        {"L/1 ", nullptr},
        {"L/3", nullptr},
        {"L/-1", nullptr},
        {"L/x", nullptr},
        {"L/", nullptr},
        {"L/4294967297", nullptr},  // would wrap to 1 in 32 bits
        {"E//x", tree.asDictionary()->findDictionary("E")->findDictionary("")->find("x")},
        {"a", nullptr},  // keys are case-sensitive
    };
    // The path is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(at(c.path), c.expected) << '"' << c.path << '"';
}

}  // namespace
}  // namespace qor::settings
