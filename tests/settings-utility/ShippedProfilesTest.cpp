// The shipped profiles, checked against the table of NPAP settings commands: every setting
// of every product is there, sends the documented bytes, and reads back each value from the
// reply that a printer following the table gives.
#include <gtest/gtest.h>

#include "DataDescription.h"
#include "HexText.h"
#include "ProfileLibrary.h"
#include "PropertyList.h"
#include "Script.h"

namespace qor::settings {
namespace {

using core::Data;
using core::Dictionary;
using core::Value;

class ShippedProfilesTest : public testing::Test {
  protected:
    // The NPAP table is read from the file named by QOR_NPAP_TABLE, and its top level must be a
    // dictionary.
    void SetUp() override {
        auto value = core::readPropertyListFile(QOR_NPAP_TABLE);
        ASSERT_TRUE(value && value->asDictionary());
        table = *value->asDictionary();
    }

    // Reads an integer and keeps its low 8 bits. The key must be present, because the lookup
    // result is dereferenced unchecked.
    std::uint8_t byte(const Dictionary& d, std::string_view key) const {
        return static_cast<std::uint8_t>(*d.findInteger(key));
    }
    std::uint8_t command(std::string_view name) const {
        return byte(*table.findDictionary("Commands"), name);
    }

    // The text "Getter Format" is looked up with, as the utility forms it.
    static std::string readingText(const Dictionary& leaf, const Data& reply) {
        // Without a response processor, the reply is turned into text by describeData. With one,
        // the script source's processresponse handler runs on a hexdump of the reply.
        const Value* processor = leaf.find(kResponseProcessorKey);
        if (!processor) return describeData(reply);
        const std::string& source = *processor->asString();
        return scripting::callHandler(
            {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()},
            scripting::ScriptForm::source, "processresponse", scripting::hexdump(reply));
    }

    // A node that holds kLeafKey counts as one and is not descended into. Every other child must
    // be a dictionary.
    static std::size_t countLeaves(const Dictionary& node) {
        if (node.contains(kLeafKey)) return 1;
        std::size_t count = 0;
        for (const auto& [name, child] : node) count += countLeaves(*child.asDictionary());
        return count;
    }

    Dictionary table;
};

TEST_F(ShippedProfilesTest, EveryProductsProfileFollowsTheTable) {
    const std::uint8_t read = command("Read Setting"), write = command("Write Setting");
    const std::uint8_t replyBit = byte(table, "Reply Bit");
    // These two flags are asserted because the expected frames below write 0x50 and 0x00 directly.
    ASSERT_EQ(byte(table, "Question Flag"), 0x50);
    ASSERT_EQ(byte(table, "Reply Flag"), 0x00);
    std::size_t processed = 0;

    for (const Value& productValue : *table.findArray("Products")) {
        const std::string& product = *productValue.asString();
        SCOPED_TRACE(product);
        // sharedInstance holds the profiles shipped with the program, so each product of the table
        // must have one.
        auto profile = ProfileLibrary::sharedInstance().profileForModel(product);
        ASSERT_TRUE(profile);
        const Dictionary& top = *profile->asDictionary();
        // A frame is 0xa5, 0, a count of the bytes after it, then those bytes. That gives 2 for
        // flag and command, 3 when a setting id follows, and 4 with a value.
        EXPECT_EQ(*top.findData(kFactoryDefaultKey),
                  (Data{0xa5, 0, 2, 0x50, command("Factory Default")}));
        EXPECT_EQ(*top.findData(kPrintMenusKey), (Data{0xa5, 0, 2, 0x50, command("Print Menus")}));
        const Value& settingsTree = *top.find(kSettingsKey);

        std::size_t served = 0;
        for (const Value& entry : *table.findArray("Settings")) {
            const Dictionary& setting = *entry.asDictionary();
            const std::string& path = *setting.findString("Path");
            SCOPED_TRACE(path);
            const Value* node = ProfileLibrary::objectForPath(settingsTree, path);
            bool serves = true;
            // A setting with a Products list serves only those products; without the list it
            // serves every product.
            if (const core::Array* only = setting.findArray("Products"))
                serves = std::find(only->begin(), only->end(), productValue) != only->end();
            if (!serves) {
                // A setting the product lacks must not appear in its tree at all.
                EXPECT_EQ(node, nullptr);
                continue;
            }
            ++served;
            ASSERT_TRUE(node && node->asDictionary());
            const Dictionary& leaf = *node->asDictionary();
            EXPECT_TRUE(leaf.contains(kLeafKey));
            EXPECT_EQ(*leaf.findString(kDatastreamKey), "NPAP");
            const std::uint8_t id = byte(setting, "Setting");
            EXPECT_EQ(*leaf.findData(kGetterKey), (Data{0xa5, 0, 3, 0x50, read, id}));
            const Dictionary& setters = *leaf.findDictionary(kSetterKey);
            const Dictionary& values = *setting.findDictionary("Values");
            // Exactly one setter for each documented value.
            EXPECT_EQ(setters.size(), values.size());
            if (leaf.contains(kResponseProcessorKey)) ++processed;

            for (const auto& [name, valueByte] : values) {
                SCOPED_TRACE(name);
                EXPECT_FALSE(leaf.contains(name)) << "a choice named like a key is never sent";
                const auto v = static_cast<std::uint8_t>(*valueByte.asInteger());
                ASSERT_TRUE(setters.findData(name));
                EXPECT_EQ(*setters.findData(name), (Data{0xa5, 0, 4, 0x50, write, id, v}));
                // This is the reply a printer following the table gives: flag 0x00, the read
                // command with the reply bit set, then the setting id and value v echoed back.
                Data reply{0xa5, 0, 4, 0x00, static_cast<std::uint8_t>(read | replyBit), id, v};
                // The Getter Format dictionary maps reply text to choice names and is dereferenced
                // unchecked.
                const std::string* choice =
                    leaf.findDictionary(kGetterFormatKey)->findString(readingText(leaf, reply));
                ASSERT_TRUE(choice);
                EXPECT_EQ(*choice, name);
            }
            // An error reply matches no choice.
            const std::string error = "@@@ No Interface";
            EXPECT_FALSE(leaf.findDictionary(kGetterFormatKey)
                             ->contains(readingText(leaf, Data(error.begin(), error.end()))));
        }
        // Equal counts mean the tree holds no leaf beyond the settings the table gives this
        // product.
        EXPECT_EQ(countLeaves(*settingsTree.asDictionary()), served);
    }
    // The count runs across all products, so one processor-using leaf anywhere is enough.
    EXPECT_GT(processed, 0u) << "some leaf reads its reply with a response processor";
}

}  // namespace
}  // namespace qor::settings
