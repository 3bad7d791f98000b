/*
 * Finds the earliest place where any of the lower-cased names starts in a text, matching letters
 * in either case. The constructor reads the first shortest_ bytes of every name and records, for
 * each one- or two-byte block, how far a window of that length may move when its last block is
 * that block; blocks that end such a prefix get shift 0 and a list of candidate names. FindFrom
 * moves the window by those shifts and compares whole names only at a zero shift. The tables
 * depend only on the names, so one search object serves any number of texts.
 */
#include "checks/hosts_name_search.h"

#include <algorithm>

#include "checks/hosts_names.h"

namespace checks {

HostsNameSearch::HostsNameSearch(const std::vector<std::string>& names)
    : names_(FoldedHostNames(names)) {
    if (names_.empty())
        return;
    shortest_ = std::min_element(names_.begin(), names_.end(), [](const auto& a, const auto& b) {
                    return a.size() < b.size();
                })->size();
    // One-byte names allow only one-byte blocks. Otherwise two bytes give more distinct blocks and
    // so longer shifts.
    blockSize_ = shortest_ >= 2 ? 2 : 1;

    // Every window of the shortest length ends in a block; the shift moves the window until
    // that block lines up with its last place in the first `shortest_` bytes of some name.
    const size_t longestShift = std::min<size_t>(shortest_ - blockSize_ + 1, 255);
    shift_.assign(size_t{1} << (8 * blockSize_), static_cast<std::uint8_t>(longestShift));
    for (size_t index = 0; index < names_.size(); ++index) {
        const std::string_view name(names_[index].data(), shortest_);
        for (size_t end = blockSize_; end <= shortest_; ++end) {
            const size_t block = BlockAt(name, end);
            shift_[block] =
                static_cast<std::uint8_t>(std::min<size_t>(shift_[block], shortest_ - end));
        }
        // Only the block that ends a prefix gets shift 0, so every zero-shift block has a
        // candidate list and the at() in FindFrom finds it.
        candidates_[BlockAt(name, shortest_)].push_back(index);
    }
}

size_t HostsNameSearch::BlockAt(std::string_view text, size_t end) const {
    // The text is folded as it is read, so its blocks are comparable with those of the folded
    // names.
    size_t block = FoldAscii(text[end - 1]);
    if (blockSize_ == 2)
        block |= static_cast<size_t>(FoldAscii(text[end - 2])) << 8;
    return block;
}

size_t HostsNameSearch::FindFrom(std::string_view text, size_t from) const {
    if (names_.empty())
        return std::string_view::npos;
    for (size_t start = from; start + shortest_ <= text.size();) {
        const size_t block = BlockAt(text, start + shortest_);
        const std::uint8_t shift = shift_[block];
        if (shift != 0) {
            start += shift;
            continue;
        }
        for (const size_t index : candidates_.at(block)) {
            if (FoldedNameAt(text, start, names_[index]))
                return start;
        }
        // No candidate matched here, and a shorter step could skip an occurrence, so the window
        // advances by one byte.
        ++start;
    }
    return std::string_view::npos;
}

}  // namespace checks
