#include "xml/xml_open_elements.h"

namespace xml_detail {

std::optional<std::size_t> OpenElements::FindInnermost(std::string_view name) {
    if (open_.empty()) {
        return std::nullopt;
    }
    if (open_.back().name == name) {
        return open_.size() - 1;
    }
    CountUncounted();
    const auto count = openCount_.find(name);
    if (count == openCount_.end() || count->second == 0) {
        return std::nullopt;
    }
    // An element of that name is open: every element passed on the way to it is about to be
    // closed, so the walk costs no more than the closing does.
    for (std::size_t depth = open_.size(); depth-- > 0;) {
        if (open_[depth].name == name) {
            return depth;
        }
    }
    return std::nullopt;
}

void OpenElements::PopTo(std::size_t size) {
    for (std::size_t depth = size; depth < counters_.size(); ++depth) {
        --*counters_[depth];
    }
    if (size < counters_.size()) {
        counters_.resize(size);
    }
    open_.resize(size);
}

void OpenElements::CountUncounted() {
    for (std::size_t depth = counters_.size(); depth < open_.size(); ++depth) {
        uint32_t& count = openCount_[open_[depth].name];
        ++count;
        counters_.push_back(&count);
    }
}

}  // namespace xml_detail
