/*
 * Turns the tokenizer's node stream into a table of element records linked as a tree, with record
 * 0 standing for the document level. Start tags append a record as the last child of the innermost
 * open element, and only non-empty start tags are pushed on the open-element stack. End tags close
 * back to the innermost open element of their name. Whatever an end tag skips over, and whatever
 * is still open at the end, is closed as never ended, and its children are lifted to follow it.
 * Every problem is logged and flags the document, and the current element, as ill-formed.
 */
#include "xml/xml_tree_builder.h"

#include <cstdint>
#include <optional>

#include "xml/xml_open_elements.h"
#include "xml/xml_tokenizer.h"

namespace xml_detail {
namespace {

class TreeBuilder {
public:
    TreeBuilder(std::string_view document, ElementTable& table, ProblemLog& log)
        : document_(document), table_(table), log_(log) {}

    void Build() {
        Tokenizer tokenizer(document_);
        Node node;
        while (tokenizer.Next(node)) {
            switch (node.kind) {
                case NodeKind::kStartTag:
                case NodeKind::kEmptyElementTag:
                    OnStartTag(node);
                    break;
                case NodeKind::kEndTag:
                    OnEndTag(node);
                    break;
                case NodeKind::kError:
                    MarkIllFormed();
                    log_.Add({.name = node.problem,
                              .type = node.unterminatedKind,
                              .offset = node.offset});
                    break;
                default:
                    break;
            }
        }
        // Elements still open at the end are reported as running to the end of the document.
        CloseNeverEnded(0, document_.size());
    }

private:
    // With nothing open, content belongs to the document level, record 0.
    ElementRecord& CurrentOpen() { return table_[open_.Empty() ? 0 : open_.Innermost().index]; }

    void MarkIllFormed() {
        table_[0].SetFlag(ElementRecord::kDocumentIllFormed);
        CurrentOpen().SetFlag(ElementRecord::kIllFormedContent);
    }

    void OnStartTag(const Node& node) {
        // The name starts one byte past the tag's offset, where an end tag's name starts two bytes
        // past it.
        std::string_view name = document_.substr(node.offset + 1, node.nameLength);
        if (node.length > ElementRecord::kMaxStartTagLength) {
            RejectTag("start_tag_too_long", name, node.offset);
            return;
        }
        // A size equal to kMaxDepth is still accepted, so the deepest recorded level is kMaxDepth.
        // A rejected start tag is never pushed, so its end tag either closes an outer open element
        // of the same name or is logged as lone.
        if (open_.Size() > ElementRecord::kMaxDepth) {
            RejectTag("nesting_too_deep", name, node.offset);
            return;
        }
        const int32_t parent = open_.Empty() ? 0 : open_.Innermost().index;
        const int32_t index = table_.Add();
        ElementRecord& element = table_[index];
        element.start = static_cast<int32_t>(node.offset);
        element.length = static_cast<int32_t>(node.length);
        element.startTagLength = static_cast<uint32_t>(node.length);
        element.endTagLength = 0;
        // The level is the number of elements open above this one, so a child of the document
        // level gets 0.
        element.levelAndFlags = static_cast<uint32_t>(open_.Size());
        element.parent = parent;
        element.firstChild = 0;
        element.nextSibling = 0;
        AppendChild(parent, index);
        // An empty-element tag gets a record but is never opened, so its length stays that of the
        // whole tag.
        if (node.kind == NodeKind::kStartTag) {
            open_.Push(index, name);
        }
    }

    void OnEndTag(const Node& node) {
        std::string_view name = document_.substr(node.offset + 2, node.nameLength);
        if (node.length > ElementRecord::kMaxEndTagLength) {
            RejectTag("end_tag_too_long", name, node.offset);
            return;
        }
        if (std::optional<std::size_t> depth = open_.FindInnermost(name)) {
            // Elements nested inside the match have no end tag of their own and are closed first,
            // leaving the match innermost.
            CloseNeverEnded(*depth + 1, node.offset);
            CloseInnermost(node);
            return;
        }
        MarkIllFormed();
        log_.Add({.name = "lone_end_tag", .tagName = name, .offset = node.offset});
    }

    // A tag the record cannot describe: logged, and left out of the table.
    void RejectTag(std::string_view problem, std::string_view name, std::size_t offset) {
        MarkIllFormed();
        log_.Add({.name = problem, .tagName = name, .offset = offset});
    }

    // Sibling lists are singly linked forward and end at 0. The first child's previousSibling
    // points to the last child, so appending needs no walk. A sole child points to itself.
    void AppendChild(int32_t parentIndex, int32_t index) {
        ElementRecord& parent = table_[parentIndex];
        ElementRecord& child = table_[index];
        if (parent.firstChild == 0) {
            parent.firstChild = index;
            child.SetFlag(ElementRecord::kFirstChild);
            child.previousSibling = index;
            return;
        }
        ElementRecord& first = table_[parent.firstChild];
        const int32_t last = first.previousSibling;
        table_[last].nextSibling = index;
        child.previousSibling = last;
        first.previousSibling = index;
    }

    void CloseInnermost(const Node& endTag) {
        ElementRecord& element = table_[open_.Innermost().index];
        // The length runs to the end of the end tag. For example, a start at 10 and a 6-byte end
        // tag at 40 give 46 - 10 = 36.
        element.length = static_cast<int32_t>(endTag.offset + endTag.length) - element.start;
        element.endTagLength = static_cast<uint32_t>(endTag.length);
        open_.PopTo(open_.Size() - 1);
    }

    // Closes the elements open at depth `keep` and deeper as never ended, innermost first. The
    // children of each such element move up to follow it as siblings, so that every element
    // inside ends up a child of the element at depth `keep` - 1 (or of the document level).
    void CloseNeverEnded(std::size_t keep, std::size_t endOffset) {
        if (open_.Size() <= keep) {
            return;
        }
        for (std::size_t depth = open_.Size(); depth-- > keep;) {
            const OpenElement& open = open_.At(depth);
            ElementRecord& element = table_[open.index];
            log_.Add({.name = "unended_start_tag",
                      .tagName = open.name,
                      .offset = static_cast<std::size_t>(element.start),
                      .offset2 = endOffset});
            table_[0].SetFlag(ElementRecord::kDocumentIllFormed);
            element.SetFlag(ElementRecord::kNeverEnded);
            element.length = static_cast<int32_t>(element.startTagLength);
            element.endTagLength = 0;
            SpliceChildrenAfter(open.index);
        }
        // Every spliced element now follows the outermost closed element, which was its parent's
        // last child, so this single walk reaches all of them.
        const int32_t outermost = open_.At(keep).index;
        const int32_t newParent = table_[outermost].parent;
        for (int32_t moved = table_[outermost].nextSibling; moved != 0;
             moved = table_[moved].nextSibling) {
            table_[moved].parent = newParent;
        }
        open_.PopTo(keep);
    }

    // Moves the children of `index`, the last child of its parent, to follow it in the parent's
    // list. Their parent links are updated by the caller, once for the whole run.
    void SpliceChildrenAfter(int32_t index) {
        ElementRecord& element = table_[index];
        if (element.firstChild == 0) {
            return;
        }
        // Because `index` is the last child, its nextSibling is 0, and the moved run's last
        // element already ends the list.
        ElementRecord& firstMoved = table_[element.firstChild];
        const int32_t lastMoved = firstMoved.previousSibling;
        firstMoved.ClearFlag(ElementRecord::kFirstChild);
        firstMoved.previousSibling = index;
        element.nextSibling = element.firstChild;
        element.firstChild = 0;
        ElementRecord& parent = table_[element.parent];
        // This keeps the parent's circular tail pointing at the new last child. If `index` is
        // itself the first child, this writes its own previousSibling.
        table_[parent.firstChild].previousSibling = lastMoved;
    }

    std::string_view document_;
    ElementTable& table_;
    ProblemLog& log_;
    OpenElements open_;
};

}  // namespace

bool BuildElementTable(std::string_view document, ElementTable& table, ProblemLog& log) {
    TreeBuilder(document, table, log).Build();
    // Record 0 must already exist in the table, because the builder reads and flags it.
    return !table[0].HasFlag(ElementRecord::kDocumentIllFormed);
}

}  // namespace xml_detail
