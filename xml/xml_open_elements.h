// The stack of open elements the tree builder keeps, outermost first, and the search an end tag
// makes in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xml_detail {

struct OpenElement {
    int32_t index;          // the element's record
    std::string_view name;  // as written in its start tag
};

// An end tag looks for the innermost open element of its name. So that one matching no open
// element costs the same however deep the nesting, the stack keeps a count of open elements
// per name. The counts are brought up to date only when an end tag does not close the
// innermost element, so well-formed documents never pay for them; each element is counted at
// most once while it is open.
class OpenElements {
public:
    OpenElements() { open_.reserve(64); }

    void Push(int32_t index, std::string_view name) { open_.push_back({index, name}); }
    bool Empty() const { return open_.empty(); }
    std::size_t Size() const { return open_.size(); }
    const OpenElement& At(std::size_t depth) const { return open_[depth]; }
    const OpenElement& Innermost() const { return open_.back(); }

    // The depth of the innermost open element called `name` (byte for byte), or none.
    std::optional<std::size_t> FindInnermost(std::string_view name);

    // Removes the elements open at depth `size` and deeper.
    void PopTo(std::size_t size);

private:
    void CountUncounted();

    std::vector<OpenElement> open_;
    // Open elements per name, over the outermost counters_.size() elements of the stack. A
    // name stays in the map at 0 once its elements have closed, so it holds at most one entry
    // per distinct name.
    std::unordered_map<std::string_view, uint32_t> openCount_;
    // The counter of each counted element, outermost first, so that closing it needs no lookup.
    std::vector<uint32_t*> counters_;
};

}  // namespace xml_detail
