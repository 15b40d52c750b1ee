// Bundles, their localized strings, resource maps and the plug-in instance registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "Bundle.h"
#include "PlugIn.h"
#include "ResourceMap.h"

using namespace qor::core;

namespace {

// The fixtures folder comes from the build as the macro QOR_TEST_FIXTURES.
const std::filesystem::path kFixtures = QOR_TEST_FIXTURES;

// Only the fourth field, the language, is filled; the tests vary nothing else.
LanguageEnvironment locale(const char* lang) {
    return {"", "", "", lang};
}

// A folder of bundles made by a test, removed with the object.
class ScratchBundles {
  public:
    // Anything left under the same name by an earlier run is removed first, so each test starts
    // from an empty folder.
    explicit ScratchBundles(const std::string& name)
        : root_(std::filesystem::path(testing::TempDir()) / name) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~ScratchBundles() { std::filesystem::remove_all(root_); }
    // Name.plugin with an empty Contents folder.
    std::filesystem::path make(const std::string& name) const {
        // The bundle gets no Info.plist here; each test writes its own, or none, into Contents.
        auto bundle = root_ / (name + ".plugin");
        std::filesystem::create_directories(bundle / "Contents");
        return bundle;
    }

  private:
    std::filesystem::path root_;
};

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

// Opens a plist and its top dictionary but never closes them; callers append the rest, and the
// Huge and Deep cases leave it open on purpose.
const char kInfoStart[] =
    "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.quorvan.test.Scratch</string>";

}  // namespace

TEST(Bundle, OpensOnceAndIsFoundByIdentifier) {
    std::string error;
    auto bundle = Bundle::open(kFixtures / "Sample.plugin", &error);
    ASSERT_TRUE(bundle) << error;
    // A path that differs only by a "." component gives back the same shared bundle object, not a
    // second one.
    EXPECT_EQ(Bundle::open(kFixtures / "." / "Sample.plugin"), bundle);
    // withIdentifier gives a raw pointer to the bundle already open, and null for an identifier no
    // open bundle has.
    EXPECT_EQ(Bundle::withIdentifier("com.quorvan.test.Sample"), bundle.get());
    EXPECT_EQ(Bundle::withIdentifier("com.quorvan.test.Unknown"), nullptr);
    EXPECT_EQ(bundle->identifier(), "com.quorvan.test.Sample");
    EXPECT_EQ(*bundle->infoDictionary().findArray("PMPPDKeysSupported"),
              (Array{"MediaColor", "ManualCMYK"}));
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"English", "French", "German"}));
    EXPECT_EQ(bundle->executablePath(), bundle->path() / "Contents/Linux/Sample.so");

    // A failed open names the missing bundle in its error text.
    EXPECT_FALSE(Bundle::open(kFixtures / "Nowhere.plugin", &error));
    EXPECT_NE(error.find("Nowhere.plugin"), std::string::npos);
}

TEST(Bundle, LocalizedStringsFollowTheLanguageAndFallBackToTheKey) {
    auto bundle = Bundle::open(kFixtures / "Sample.plugin");
    ASSERT_TRUE(bundle);
    struct Case {
        const char* lang;
        const char* key;
        const char* expected;
    };
    // Each case gives a language, a key and the expected text: a language that has a table, a key
    // missing from that table, and a language with no table at all, which falls back to the
    // development region.
    const Case cases[] = {
        {"fr_FR.UTF-8", "Color", "Couleur"},  // UTF-16 table
        {"fr_FR.UTF-8", "English only", "English only"},
        {"en_US", "English only", "Only in English"},
        {"ru_RU", "Color", "Color"},  // no Russian: the development region's table
        {"en_US", "Not in any table", "Not in any table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.key);
        EXPECT_EQ(bundle->localizedString(c.key, "Localizable", locale(c.lang)), c.expected);
    }
    // A table that does not exist answers with the key itself.
    EXPECT_EQ(bundle->localizedString("Color", "NoSuchTable", locale("fr_FR")), "Color");

    // A malformed table says so on standard error and then answers with the keys.
    testing::internal::CaptureStderr();
    // The German table fails at its second line; the message names the file and line, and the
    // lookup still returns the key.
    EXPECT_EQ(bundle->localizedString("Color", "Localizable", locale("de_DE")), "Color");
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("German.lproj/Localizable.strings: line 2"), std::string::npos)
        << message;
}

TEST(Bundle, AnInfoPlistThatIsNotASmallRegularFileMakesABadBundle) {
    ScratchBundles scratch("bad-info");
    struct Case {
        const char* name;
        void (*plant)(const std::filesystem::path& info);
        const char* error;
    };
    // Each case plants something that is not a small regular Info.plist: a folder, a FIFO, a link
    // to an endless device, a 64 MiB sparse file and 200000 unclosed arrays. The expected error
    // text is given with each.
    const Case cases[] = {
        {"Folder", [](const auto& info) { std::filesystem::create_directory(info); },
         "not a regular file"},
        {"Fifo", [](const auto& info) { ASSERT_EQ(mkfifo(info.c_str(), 0600), 0); },
         "not a regular file"},
        {"Zero", [](const auto& info) { std::filesystem::create_symlink("/dev/zero", info); },
         "not a regular file"},
        {"Huge",
         [](const auto& info) {
             writeText(info, kInfoStart);
             // resize_file pads with zeros to 64 MiB without writing them, so the file is large on
             // disk quickly.
             std::filesystem::resize_file(info, 64 * 1024 * 1024);
         },
         "larger than"},
        {"Deep",
         [](const auto& info) {
             std::string deep = kInfoStart;
             deep += "<key>k</key>";
             // Two hundred thousand open arrays with no closers; the reader must stop on depth
             // before it reaches the end of the file.
             for (int i = 0; i < 200000; ++i) deep += "<array>";
             writeText(info, deep);
         },
         "nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bundle = scratch.make(c.name);
        c.plant(bundle / "Contents" / "Info.plist");
        // Run apart so that a reader stuck on a FIFO or an endless device fails the test
        // instead of stopping the whole suite; such a thread is left behind.
        auto opened = std::make_shared<std::promise<std::string>>();
        // The promise is held by a shared_ptr copied into the thread, so it stays valid even if
        // the test moves on while the thread is still blocked.
        std::thread([opened, bundle] {
            std::string error;
            auto found = Bundle::open(bundle, &error);
            opened->set_value(found ? "opened" : error);
        }).detach();
        auto result = opened->get_future();
        // Ten seconds is the limit for a reader that blocks on a FIFO or keeps reading /dev/zero.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const std::string error = result.get();
        // Every error names the bundle folder (Folder, Fifo and so on), so the user can tell which
        // plug-in is broken.
        EXPECT_NE(error.find(bundle.filename().string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ResourceMap, OpenCloseAndTheCurrentMap) {
    auto bundle = Bundle::open(kFixtures / "Sample.plugin");
    auto bare = Bundle::open(kFixtures / "Bare.plugin");
    ASSERT_TRUE(bundle && bare);
    // A bundle with no resources gives kNoResFile rather than an empty map.
    EXPECT_EQ(bare->openBundleResourceMap(), kNoResFile);

    ResFileRefNum before = CurResFile();
    ResFileRefNum map = bundle->openBundleResourceMap();
    ASSERT_GT(map, 0);
    EXPECT_EQ(CurResFile(), before) << "opening must not switch the current map";
    // resourceMapDirectory gives the folder the map was opened from, here the bundle's resource
    // path.
    EXPECT_EQ(resourceMapDirectory(map), bundle->resourcePath());

    UseResFile(map);
    EXPECT_EQ(CurResFile(), map);
    // kNoResFile names no open map, so the current map stays map.
    UseResFile(kNoResFile);
    EXPECT_EQ(CurResFile(), map) << "a number naming no open map changes nothing";

    ResFileRefNum second = bundle->openBundleResourceMap();
    EXPECT_NE(second, map);
    // The search order runs from the current map through the maps opened before it; second was
    // opened later, so it is left out while map is current.
    EXPECT_EQ(resourceMapSearchOrder(), std::vector<ResFileRefNum>{map});
    UseResFile(second);
    EXPECT_EQ(resourceMapSearchOrder(), (std::vector<ResFileRefNum>{second, map}));
    // Closing the current map makes the system file current, and with it the search order holds no
    // bundle map at all.
    bundle->closeBundleResourceMap(second);
    EXPECT_EQ(CurResFile(), kSystemResFile);
    EXPECT_TRUE(resourceMapSearchOrder().empty());
    UseResFile(map);
    EXPECT_EQ(CurResFile(), map);
    bundle->closeBundleResourceMap(map);
    EXPECT_EQ(CurResFile(), kSystemResFile);
    EXPECT_FALSE(resourceMapDirectory(map));
    UseResFile(map);
    EXPECT_EQ(CurResFile(), kSystemResFile);
    // Restores the map that was current when the test began, so later tests see the same state.
    UseResFile(before);
}

// The C entry points and removeInstanceForFactory change one shared count per factory UUID.
// Removing at zero returns false and leaves the count at 0.
TEST(PlugIn, InstanceRegistryCountsPerFactory) {
    Uuid factory = *Uuid::fromString("6BC212FB-9439-11D6-9487-003065AC2B44");
    Ref factoryID = makeUuid(factory);
    EXPECT_EQ(instanceCountForFactory(factory), 0u);
    QorPlugInAddInstanceForFactory(factoryID.get());
    QorPlugInAddInstanceForFactory(factoryID.get());
    EXPECT_EQ(instanceCountForFactory(factory), 2u);
    QorPlugInRemoveInstanceForFactory(factoryID.get());
    EXPECT_TRUE(removeInstanceForFactory(factory));
    EXPECT_FALSE(removeInstanceForFactory(factory));
    EXPECT_EQ(instanceCountForFactory(factory), 0u);
}

TEST(PlugIn, FactoryTablesWithoutUUIDsAndMissingFactoriesAreNamed) {
    ScratchBundles scratch("factory-tables");
    const auto bundle = scratch.make("Tables");
    // Any loadable shared object without our factory: the C library this test runs on.
    Dl_info library{};
    // dladdr on dlopen's own address gives the file of the shared library that holds it, which the
    // bundle then uses as its executable through a symlink.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &library), 0);
    std::filesystem::create_directories(bundle / "Contents" / "Linux");
    std::filesystem::create_symlink(library.dli_fname, bundle / "Contents" / "Linux" / "T.so");
    const Uuid type = *Uuid::fromString("BDB091F4-E57F-11D3-B5CC-0050E4603277");
    const Uuid factory = *Uuid::fromString("0B7E55A1-6C1D-4F43-9E55-0D7A1C2B3A01");
    // Of the two factories, only the second is keyed by a UUID. Of the two type entries, only the
    // second is keyed by a UUID, and its array holds a name, an integer and the factory's UUID, so
    // exactly one factory survives.
    writeText(bundle / "Contents" / "Info.plist",
              std::string(kInfoStart) +
                  "<key>CFBundleExecutable</key><string>T.so</string>"
                  "<key>CFPlugInFactories</key><dict>"
                  "<key>PanelFactory</key><string>PanelFactory</string>"
                  "<key>0B7E55A1-6C1D-4F43-9E55-0D7A1C2B3A01</key><string>NoSuchFactory</string>"
                  "</dict><key>CFPlugInTypes</key><dict>"
                  "<key>PanelType</key><array/>"
                  "<key>BDB091F4-E57F-11D3-B5CC-0050E4603277</key><array>"
                  "<string>PanelFactory</string><integer>7</integer>"
                  "<string>0B7E55A1-6C1D-4F43-9E55-0D7A1C2B3A01</string></array>"
                  "</dict></dict></plist>");
    std::string error;
    auto plugIn = PlugIn::load(bundle, &error);
    ASSERT_TRUE(plugIn) << error;
    std::vector<std::string> problems;
    // Each skipped entry adds one message, in the order the entries appear in the plist.
    EXPECT_EQ(plugIn->factoriesForType(type, &problems), std::vector<Uuid>{factory});
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "CFPlugInFactories key \"PanelFactory\" is not a UUID",
                            "CFPlugInTypes key \"PanelType\" is not a UUID",
                            "CFPlugInTypes lists a factory that is not a UUID: \"PanelFactory\"",
                            "CFPlugInTypes lists a factory that is not a UUID: 7"}));
    // The library loads, but it has no NoSuchFactory symbol, so createInstance returns null. The
    // error holds both our message and the dlerror text.
    EXPECT_EQ(plugIn->createInstance(factory, type, &error), nullptr);
    EXPECT_NE(error.find("factory function NoSuchFactory is not exported"), std::string::npos)
        << error;
    EXPECT_NE(error.find("undefined symbol: NoSuchFactory"), std::string::npos) << error;
}

TEST(PlugIn, LoadFailuresAreReported) {
    std::string error;
    // Bare.plugin has no CFBundleExecutable, and the error says so.
    EXPECT_FALSE(PlugIn::load(kFixtures / "Bare.plugin", &error));
    EXPECT_NE(error.find("names no executable"), std::string::npos) << error;
    // Sample.plugin names an executable that load cannot use; the error names the file Sample.so.
    EXPECT_FALSE(PlugIn::load(kFixtures / "Sample.plugin", &error));
    EXPECT_NE(error.find("Sample.so"), std::string::npos) << error;
}
