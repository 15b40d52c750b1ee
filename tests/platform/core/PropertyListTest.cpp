// Property-list reading and writing: kinds stay apart, bad input is refused cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PropertyList.h"

using namespace qor::core;

namespace qor::core {
// Lets gtest print a Value in failure messages through describe rather than as raw bytes.
void PrintTo(const Value& value, std::ostream* os) {
    *os << describe(value);
}
}  // namespace qor::core

namespace {

// One of each kind, with look-alikes that a careless reader would merge: the text "1"
// beside the integer 1 and the real 1.0, the text "abc" beside the bytes a b c.
Value mixedValue() {
    // The date is 86400, a whole number of seconds, since XML dates keep only whole seconds and a
    // fraction would not survive the round trip.
    return Dictionary{
        {"text", "abc"},
        {"bytes", Data{'a', 'b', 'c'}},
        {"number", 1},
        {"negative", -5},
        {"real", 1.0},
        {"textOne", "1"},
        {"flag", true},
        {"when", Date{86400}},  // XML dates carry whole seconds
        {"list", Array{"x", Array{}, Dictionary{}, Data{}, false}},
        {"nested", Dictionary{{"Printer URI", "lpd://host/queue"}, {"é", "ünïcode ✓"}}},
    };
}

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    // Reserving the full size first keeps the 200000-fold repeats used below from reallocating as
    // they grow.
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// An XML list of depth nested containers, with middle inside the innermost.
std::string nestedXml(std::size_t depth, std::string_view open, std::string_view close,
                      std::string_view middle = "") {
    // For example, nestedXml(2, "<array>", "</array>") gives <plist
    // version="1.0"><array><array></array></array></plist> after the XML declaration.
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + repeat(open, depth) +
           std::string(middle) + repeat(close, depth) + "</plist>\n";
}

// A binary list of objects arrays, each but the last holding refs references to the next:
// a chain objects deep with one reference, twice as many paths at every step with two.
Data binaryChain(std::size_t objects, unsigned refs) {
    // The eight-byte bplist00 signature; objects follow at offset 8.
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    auto put = [&out](std::uint64_t value, int size) {
        // Writes size bytes of value, most significant first; put(13, 4) appends 00 00 00 0D.
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < objects; ++i) {
        offsets.push_back(out.size());
        const bool last = i + 1 == objects;
        // 0xA0 marks an array, and the low four bits give its length: refs for every object except
        // the last, which is an empty array.
        out.push_back(static_cast<std::uint8_t>(0xA0 | (last ? 0 : refs)));
        if (!last)
            for (unsigned r = 0; r < refs; ++r) put(i + 1, 4);
    }
    // For example, binaryChain(2, 1) puts object 0 at offset 8 as A1 00 00 00 01 and object 1 at
    // offset 13 as A0, so the offset table starts at 14 and lists 8 and 13.
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) put(offset, 4);
    // The 32-byte trailer: six zero bytes, the offset and reference sizes, then three eight-byte
    // fields for the object count, the root object and the offset table's position.
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(4);  // reference size
    put(objects, 8);
    put(0, 8);  // the root object
    put(table, 8);
    return out;
}

std::size_t arrayDepth(const Value& value) {
    std::size_t depth = 0;
    // Follows the first element of each nested array and counts the arrays passed; it stops at a
    // non-array, or when at(0) gives null.
    for (const Value* v = &value; v != nullptr && v->asArray(); v = v->asArray()->at(0)) ++depth;
    return depth;
}

}  // namespace

TEST(PropertyList, WhatLibplistCannotSafelyTakeIsRefusedBeforeItParses) {
    // Each of the three hides 200000 closing tags inside a comment, CDATA or an attribute value. A
    // depth check that counted those tags would see the nesting as balanced.
    const std::string comment = "<!-- " + repeat("</array>", 200000) + " -->";
    const std::string cdata = "<string><![CDATA[" + repeat("</array>", 200000) + "]]></string>";
    const std::string quoted = "<string>x</string><true a=\"" + repeat("</array>", 200000) + "\"/>";
    // A binary list of one ASCII string "a", NUL, "b".
    const Data binaryNul = Data{
        'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x53, 'a', 0, 'b', 8, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0,
        0,   0,   0,   0,   0,   1,   0,   0,   0,    0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    struct Case {
        const char* name;
        Data bytes;
        const char* error;  // empty when the list is read
    };
    auto text = [](const std::string& xml) { return Data(xml.begin(), xml.end()); };
    // Each case pairs a list with the text its error must contain; an empty text means the list
    // must be read. The 513 and 512 cases put the depth limit between them, and the 200000-deep
    // cases must be refused before parsing.
    const Case cases[] = {
        {"arrays 200000 deep", text(nestedXml(200000, "<array>", "</array>")), "too deeply"},
        {"dicts 200000 deep", text(nestedXml(200000, "<dict><key>k</key>", "</dict>")),
         "too deeply"},
        {"closers hidden in a comment", text(nestedXml(200000, "<array>", "", comment)),
         "too deeply"},
        {"closers hidden in CDATA", text(nestedXml(200000, "<array>", "</array>", cdata)),
         "too deeply"},
        {"closers hidden in an attribute", text(nestedXml(200000, "<array>", "</array>", quoted)),
         "too deeply"},
        {"binary chain 200000 deep", binaryChain(200000, 1), "too deeply"},
        {"binary references doubling 64 times", binaryChain(65, 2), "not a valid"},
        {"arrays 513 deep", text(nestedXml(513, "<array>", "</array>")), "too deeply"},
        // libplist aborts on a string holding a NUL; such a list is no valid list anyway.
        {"XML string with a NUL",
         text(nestedXml(1, "<array>", "</array>", std::string("<string>a\0b</string>", 19))),
         "NUL character"},
        {"binary string with a NUL", binaryNul, "not a valid"},
        {"arrays 512 deep", text(nestedXml(512, "<array>", "</array>")), ""},
        {"binary chain 512 deep", binaryChain(512, 1), ""},
        {"containers named in comments, CDATA, attributes and text",
         text(nestedXml(2, "<array>", "</array>",
                        "<!-- " + repeat("<array>", 1000) + " --><string><![CDATA[" +
                            repeat("<dict>", 1000) + "]]>&lt;array&gt;</string><array a=\"" +
                            repeat("<array>", 1000) + "\"/>")),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto value = readPropertyList(c.bytes, &error);
        if (*c.error == '\0') {
            ASSERT_TRUE(value) << error;
            // Every accepted case nests at least two arrays, so a list that came back empty or
            // flattened fails here.
            EXPECT_GE(arrayDepth(*value), 2u);
        } else {
            EXPECT_FALSE(value);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // The hand-made binary list is sound but for its NUL.
    Data withoutNul = binaryNul;
    // The NUL is replaced by 'c' and the rest is left as it was. That the list now reads shows it
    // was refused for the NUL alone.
    withoutNul[10] = 'c';
    EXPECT_EQ(readPropertyList(withoutNul), Value("acb"));
    EXPECT_EQ(arrayDepth(*readPropertyList(binaryChain(10, 1))), 10u);
    // 512 arrays are read back at full depth, not cut short.
    EXPECT_EQ(arrayDepth(*readPropertyList(nestedXml(512, "<array>", "</array>"))), 512u);
}

TEST(PropertyList, RoundTripKeepsKindsApartInBothFormats) {
    // The same value is written and read in both formats; each must keep strings, data, integers
    // and reals apart.
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        std::string error;
        auto bytes = writePropertyList(mixedValue(), format, &error);
        ASSERT_TRUE(bytes) << error;
        auto back = readPropertyList(*bytes, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, mixedValue());
        const Dictionary& d = *back->asDictionary();
        EXPECT_EQ(d.find("text")->kind(), Kind::string);
        EXPECT_EQ(d.find("bytes")->kind(), Kind::data);
        EXPECT_EQ(d.find("number")->kind(), Kind::integer);
        EXPECT_EQ(d.find("real")->kind(), Kind::real);
        EXPECT_EQ(*d.findInteger("negative"), -5);
        // Typed lookups do not convert: a data entry is no string and a string entry is no data.
        EXPECT_EQ(d.findString("bytes"), nullptr);
        EXPECT_EQ(d.findData("text"), nullptr);
    }
}

TEST(PropertyList, ReadsXmlKeepingKeyOrder) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>zeta</key><string>z &amp; &lt;z&gt;</string>
  <key>alpha</key><data>AAEC/w==</data>
  <key>mid</key><array><integer>7</integer><real>2.5</real><true/></array>
</dict></plist>)";
    auto value = readPropertyList(std::string_view(xml));
    ASSERT_TRUE(value);
    std::vector<std::string> keys;
    // The dictionary keeps the document's key order, zeta before alpha, not sorted order.
    for (const auto& entry : *value->asDictionary()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(*value->asDictionary()->findString("zeta"), "z & <z>");
    EXPECT_EQ(*value->asDictionary()->findData("alpha"), (Data{0, 1, 2, 0xff}));
    EXPECT_EQ(*value->asDictionary()->findArray("mid"), (Array{7, 2.5, true}));
}

TEST(PropertyList, MalformedInputIsRefusedWithAMessage) {
    // Empty input, plain text, a key with no value, and a binary signature followed by too few
    // bytes each give no value and a message.
    for (std::string_view bad : {std::string_view(""), std::string_view("not a plist at all"),
                                 std::string_view("<plist><dict><key>a</key></plist>"),
                                 std::string_view("bplist00\x01\x02")}) {
        SCOPED_TRACE(std::string(bad));
        std::string error;
        EXPECT_FALSE(readPropertyList(bad, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyList, TextWithANulIsRefusedRatherThanCutShort) {
    using namespace std::literals;
    // The s suffix keeps the NUL inside the std::string; a NUL in a value or in a key is refused
    // rather than cut off there.
    for (const Value& bad :
         {Value(Array{"before\0after"s}), Value(Dictionary{{"key\0tail"s, "value"}})}) {
        SCOPED_TRACE(describe(bad));
        std::string error;
        EXPECT_FALSE(writePropertyList(bad, PropertyListFormat::Xml, &error));
        EXPECT_NE(error.find("NUL"), std::string::npos);
    }
    // Read from a damaged file, such a string is refused too (the library would abort).
    for (std::string_view bytes :
         {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>Apple\0x"
          "</string></dict></plist>"sv,
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>\0</string></array>"
          "</plist>"sv}) {
        std::string error;
        EXPECT_FALSE(readPropertyList(bytes, &error));
        EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    }
}

TEST(PropertyList, FileWriteIsAllOrNothing) {
    auto dir = std::filesystem::path(testing::TempDir()) / "plist-write";
    std::filesystem::create_directories(dir);
    auto file = dir / "list.plist";
    ASSERT_TRUE(writePropertyListFile(file, mixedValue(), PropertyListFormat::Binary));
    EXPECT_EQ(readPropertyListFile(file), mixedValue());

    // A value that cannot be written leaves the old file whole and no temporary behind.
    std::string error;
    // A default-constructed Value cannot be written, so the write fails. The earlier file must
    // stay readable, and the folder must still hold one entry, so no temporary file is left
    // behind.
    EXPECT_FALSE(writePropertyListFile(file, Array{Value()}, PropertyListFormat::Xml, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readPropertyListFile(file), mixedValue());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);

    // A missing file gives an error that names it.
    EXPECT_FALSE(readPropertyListFile(dir / "missing.plist", &error));
    EXPECT_NE(error.find("missing.plist"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Dictionary, SetReplacesInPlaceAndEqualityIgnoresOrder) {
    Dictionary d{{"a", 1}, {"b", 2}};
    // set replaces the value in place, so "a" keeps its first position.
    d.set("a", "one");
    EXPECT_EQ(d.begin()->first, "a");
    EXPECT_EQ(*d.findString("a"), "one");
    // Equality compares entries by key and ignores their order.
    EXPECT_EQ(d, (Dictionary{{"b", 2}, {"a", "one"}}));
    EXPECT_NE(d, (Dictionary{{"b", 2}, {"a", 1}}));
    EXPECT_TRUE(d.erase("a"));
    // erase returns whether a key was removed, so a second erase of the same key returns false.
    EXPECT_FALSE(d.erase("a"));
    EXPECT_EQ(d.size(), 1u);
}

TEST(Value, DescriptionShowsStringsBareAndContainersNested) {
    EXPECT_EQ(describe("plain"), "plain");
    // Strings are quoted inside containers, dictionaries use braces with =, arrays use
    // parentheses, and data is shown as hex between angle brackets.
    EXPECT_EQ(describe(Value(Dictionary{{"k", Array{"v", 3, Data{0xab}}}})),
              "{\"k\" = (\"v\", 3, <ab>)}");
}
