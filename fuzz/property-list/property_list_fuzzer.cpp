// Fuzzes the property-list reader of the core platform layer.
// The nesting measured on the bytes is never below the depth of the tree libplist builds from
// them, so nothing deeper than the limit reaches libplist; any input is read or refused with
// a reason, and a list that is read can be written in both formats.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "PropertyList.h"

namespace {

// The containers on the longest path of a libplist tree, found without recursion.
std::size_t treeDepth(plist_t root) {
    std::size_t deepest = 0;
    std::vector<std::pair<plist_t, std::size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            deepest = std::max(deepest, depth);
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                pending.emplace_back(plist_array_get_item(node, i), depth + 1);
        } else if (type == PLIST_DICT) {
            deepest = std::max(deepest, depth);
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                std::free(key);
                if (!child) break;
                pending.emplace_back(child, depth + 1);
            }
            std::free(it);
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span bytes(data, size);
    const std::size_t nesting = qor::core::propertyListNesting(bytes);
    if (nesting <= qor::core::kMaxPropertyListDepth && size > 0) {
        plist_t root = nullptr;
        plist_from_memory(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size),
                          &root);
        if (root) {
            if (treeDepth(root) > nesting) std::abort();  // the measure let a deeper tree by
            plist_free(root);
        }
    }

    std::string error;
    auto value = qor::core::readPropertyList(bytes, &error);
    if (!value) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    // Writing what was read must not crash. Reading it back is not asked: libplist writes
    // text that is not valid UTF-8 as an empty UTF-16 string that it then refuses.
    for (auto format : {qor::core::PropertyListFormat::Xml, qor::core::PropertyListFormat::Binary})
        qor::core::writePropertyList(*value, format, &error);
    return 0;
}
