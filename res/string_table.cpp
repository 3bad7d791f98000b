/*
 * Serves the prompt texts from a constant table built from string_texts.inc. A linear scan finds
 * the identifier, and an unknown identifier gives an empty view.
 */
#include "res/string_table.h"

#include <utility>

namespace res {
namespace {

constexpr std::pair<int, std::string_view> kStrings[] = {
#define NESTORA_STRING(id, text) {id, text},
#include "res/string_texts.inc"
#undef NESTORA_STRING
};

}  // namespace

std::string_view LoadString(int id) {
    for (const auto& [stringId, text] : kStrings) {
        if (stringId == id)
            return text;
    }
    return {};
}

}  // namespace res
