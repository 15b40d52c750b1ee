// Hex text writing and reading.
#include <gtest/gtest.h>

#include "HexText.h"

namespace qor::scripting {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexTextTest, DumpWritesTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(hexdump(Bytes{0x0a, 0xff, 0x10}), "0aff10");
    EXPECT_EQ(hexdump(Bytes{}), "");
    EXPECT_EQ(hexdump(Bytes{0x00, 0x09, 0xa0, 0xbc}), "0009a0bc");
}

TEST(HexTextTest, ReadCases) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"0aFF", {0x0a, 0xff}},  // both letter cases
        {"abc", {0xab, 0xc0}},   // odd length: the last digit is a high digit
        {"zz", {0x00}},          // a non-digit counts as 0 and keeps its place
        {"g1", {0x01}},         {"", {}}, {"0aff10", {0x0a, 0xff, 0x10}},
    };
    for (const Case& c : cases) EXPECT_EQ(hexread(c.text), c.bytes) << c.text;
}

TEST(HexTextTest, ReadGivesBackWhatDumpWrote) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(hexread(hexdump(all)), all);
}

}  // namespace
}  // namespace qor::scripting
