// The extension table: the shipped one, lookups by exact extension, and tables that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileExtensions.h"
#include "PropertyList.h"

using namespace qor::printers;
namespace fs = std::filesystem;

namespace {

// Every value in the shipped table must be text naming one of the four modes. The last line checks
// a lookup through the table's path.
TEST(FileExtensions, TheShippedTableNamesOnlyKnownModes) {
    std::string error;
    auto value = qor::core::readPropertyListFile(QOR_FILE_EXTENSIONS_TABLE, &error);
    ASSERT_TRUE(value && value->asDictionary()) << error;
    EXPECT_FALSE(value->asDictionary()->empty());
    for (const auto& [extension, mode] : *value->asDictionary()) {
        ASSERT_TRUE(mode.asString()) << extension;
        EXPECT_TRUE(*mode.asString() == "PostScript" || *mode.asString() == "NPAP" ||
                    *mode.asString() == "UCF" || *mode.asString() == "Raw")
            << extension << " -> " << *mode.asString();
    }
    EXPECT_EQ(determineFileType("/home/u/report.ps", QOR_FILE_EXTENSIONS_TABLE), "PostScript");
}

TEST(FileExtensions, ModesByExactExtension) {
    // The empty key gives the mode for paths without an extension. The integer value tests a value
    // that is not text.
    const FileExtensions table(
        qor::core::Dictionary{{"ps", "PostScript"}, {"npap", "NPAP"}, {"", "UCF"}, {"bin", 7}});
    const struct {
        const char* path;
        const char* mode;
    } cases[] = {
        {"report.ps", "PostScript"},  {"/a/b.c/report.ps", "PostScript"},
        {"report.PS", "Raw"},                                       // letter case counts
        {"archive.tar.npap", "NPAP"}, {"folder.ps/report", "UCF"},  // no extension: the empty key
        {"report.", "UCF"},           {"report.txt", "Raw"},
        {"firmware.bin", "Raw"},  // a value that is not text
    };
    // The extension is what follows the last dot of the last path component, compared exactly.
    // "/a/b.c/report.ps" gives ps, "folder.ps/report" gives none, and "report." gives the empty
    // key. An extension with no entry, or with a non-text value, falls back to Raw.
    for (const auto& c : cases) EXPECT_EQ(table.sendModeForPath(c.path), c.mode) << c.path;
}

TEST(FileExtensions, ATableThatCannotBeReadSendsRaw) {
    // The process id in the folder name keeps concurrent test runs from sharing files.
    const fs::path dir = fs::path(testing::TempDir()) / ("ext-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "array.plist")
        << "<?xml version=\"1.0\"?><plist "
           "version=\"1.0\"><array><string>ps</string></array></plist>";
    std::ofstream(dir / "broken.plist") << "<plist><dict><key>ps</key>";
    // Four failures: no file, a directory, a property list whose top is an array, and a truncated
    // one. read fails with a message each time, and lookup through such a table sends Raw.
    for (const fs::path& table :
         {dir / "missing.plist", dir, dir / "array.plist", dir / "broken.plist"}) {
        std::string error;
        EXPECT_FALSE(FileExtensions::read(table, &error)) << table;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(determineFileType("report.ps", table), "Raw") << table;
    }
    fs::remove_all(dir);
}

}  // namespace
