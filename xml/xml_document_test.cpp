/*
 * Tests XmlDocument as a parser and a cursor. Parse returns whether the text is well-formed and
 * fills a problem log of XML-like records that carry tag names and byte offsets. Even for
 * malformed text it builds an element tree, repairing unmatched end tags. The tests walk that tree
 * with FindNext, Enter, Leave and Rewind and read it with GetAttribute and GetText. Groups cover
 * well-formedness, end-tag repair, size and depth limits, navigation, attributes, text assembly
 * and reference decoding, including LookupNamedReference.
 */
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "xml/xml_references.h"

namespace {

// The element tree as the navigation sees it, e.g. "r(a,b(c))".
std::string Outline(XmlDocument& doc) {
    std::string outline;
    bool first = true;
    // FindNext("") steps to each next sibling at the current level. Enter lets the recursive call
    // list that element's children, and Leave returns so the loop goes on with the next sibling.
    while (doc.FindNext("")) {
        if (!first) {
            outline += ',';
        }
        first = false;
        std::string tag = doc.GetAttribute("id");
        // An element without an id prints "?", and one without children gets no parentheses.
        outline += tag.empty() ? "?" : tag;
        doc.Enter();
        std::string children = Outline(doc);
        doc.Leave();
        if (!children.empty()) {
            outline += "(" + children + ")";
        }
    }
    return outline;
}

std::string RootText(const std::string& text) {
    XmlDocument doc;
    doc.Parse(text);
    // A document with no element makes FindNext fail, and the marker keeps that case apart from an
    // element with empty text.
    return doc.FindNext("") ? doc.GetText() : "<no root>";
}

// --- Well-formedness -------------------------------------------------------------------------

struct WellFormedCase {
    const char* document;
    bool wellFormed;
    const char* logged;  // a fragment the problem log must hold ("" = the log must be empty)
};

// gtest prints a parameter through this overload, so a failing case names its document.
void PrintTo(const WellFormedCase& c, std::ostream* os) {
    *os << c.document;
}

class WellFormedness : public testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormedness, ParseResultAndProblemLog) {
    const WellFormedCase& c = GetParam();
    XmlDocument doc;
    EXPECT_EQ(doc.Parse(c.document), c.wellFormed) << c.document;
    if (std::string(c.logged).empty()) {
        EXPECT_EQ(doc.Problems(), "") << c.document;
    } else {
        EXPECT_NE(doc.Problems().find(c.logged), std::string::npos)
            << c.document << "\nlog: " << doc.Problems();
    }
}

// Offsets are the byte position of a tag's '<'. In "<a/><b/>" the second root is at 4. offset2 is
// where an unended element was forced closed: in "<a><b></a>" b is closed by "</a>" at 6, and in
// "<a></A>" a is closed at the end of text, 7. Names compare by case, so "</A>" is lone. "<a>1 <
// 2</a>" fails at the '<' at 5. Names in records escape & and " as &amp; and &quot;.
INSTANTIATE_TEST_SUITE_P(
    Documents, WellFormedness,
    testing::Values(
        WellFormedCase{"<a/>", true, ""}, WellFormedCase{"\xEF\xBB\xBF<a>x</a>", true, ""},
        WellFormedCase{"<?xml version=\"1.0\"?>\n<!-- c -->\n<a>x</a>\n<!-- after -->\n<?pi x?>\n",
                       true, ""},
        WellFormedCase{"<!DOCTYPE a [\n<!ENTITY e \"x>\">\n<!-- ] > -->\n]>\n<a/>", true, ""},
        WellFormedCase{"<a title='x>y' b=\"</a>\"/>", true, ""},
        WellFormedCase{"<a><b/><c></c></a>", true, ""}, WellFormedCase{"", false, ""},
        WellFormedCase{"just text", false, "<no_root_element/>"},
        WellFormedCase{"<!-- only a comment -->", false, "<no_root_element/>"},
        WellFormedCase{"<a/><b/>", false, "<root_has_sibling tagname=\"b\" offset=\"4\"/>"},
        WellFormedCase{"<a></A>", false, "<lone_end_tag tagname=\"A\" offset=\"3\"/>"},
        WellFormedCase{"<a></A>", false,
                       "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>"},
        WellFormedCase{"<a><b></a>", false,
                       "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"6\"/>"},
        WellFormedCase{"<a>1 < 2</a>", false, "<first_tag_syntax offset=\"5\"/>"},
        WellFormedCase{"<a><!x></a>", false, "<exclamation_tag_syntax offset=\"3\"/>"},
        WellFormedCase{"<a><!-x></a>", false, "<comment_tag_syntax offset=\"3\"/>"},
        WellFormedCase{"<a><![cdata[x]]></a>", false, "<cdata_section_syntax offset=\"3\"/>"},
        WellFormedCase{"<a><![CDX[x]]></a>", true, ""},
        WellFormedCase{"<!DOCTYPEa><a/>", false, "<doctype_tag_syntax offset=\"0\"/>"},
        WellFormedCase{"<a><b x='1", false,
                       "<unterminated_tag_syntax type=\"start_tag\" offset=\"3\"/>"},
        WellFormedCase{"<a></a", false, "<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/>"},
        WellFormedCase{"<a><![CDATA[x", false,
                       "<unterminated_tag_syntax type=\"cdata_section\" offset=\"3\"/>"},
        WellFormedCase{"<a><?pi", false,
                       "<unterminated_tag_syntax type=\"processing_instruction\" offset=\"3\"/>"},
        WellFormedCase{"<a><!-- x", false,
                       "<unterminated_tag_syntax type=\"comment\" offset=\"3\"/>"},
        WellFormedCase{"<!DOCTYPE a [", false,
                       "<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/>"},
        WellFormedCase{"<a><!", false, "<unterminated_tag_syntax type=\"tag\" offset=\"3\"/>"},
        WellFormedCase{"<a><![", false, "<unterminated_tag_syntax type=\"tag\" offset=\"3\"/>"},
        WellFormedCase{"<a><![CDA", false,
                       "<unterminated_tag_syntax type=\"cdata_section\" offset=\"3\"/>"},
        WellFormedCase{"<a><!DOC", false,
                       "<unterminated_tag_syntax type=\"document_type\" offset=\"3\"/>"},
        WellFormedCase{"<a><", false, "<unterminated_tag_syntax type=\"tag\" offset=\"3\"/>"},
        WellFormedCase{"<a>", false,
                       "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"3\"/>"},
        WellFormedCase{"<a></b></a>", false, "<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        WellFormedCase{"<a x=\"&\"/><b/>", false, "tagname=\"b\""},
        WellFormedCase{"<a&\"b>", false, "<unended_start_tag tagname=\"a&amp;&quot;b\""}));

TEST(WellFormedness, TwoTopLevelElementsAreBothInTheTable) {
    XmlDocument doc;
    // Parse reports the second root but still keeps both elements as top-level siblings.
    EXPECT_FALSE(doc.Parse("<a id='a'/><b id='b'/>"));
    EXPECT_EQ(Outline(doc), "a,b");
}

TEST(WellFormedness, ElementsInsideAnUnendedElementMoveUpAsItsSiblings) {
    XmlDocument doc;
    // a and c never end. When "</r>" closes r, every unended element inside it is closed and its
    // children move up, so the outline flattens to r(a,b,c,d).
    EXPECT_FALSE(doc.Parse("<r id='r'><a id='a'><b id='b'/><c id='c'><d id='d'/></r>"));
    EXPECT_EQ(Outline(doc), "r(a,b,c,d)");
    doc.Rewind();
    ASSERT_TRUE(doc.FindNext("r"));
    ASSERT_TRUE(doc.Enter());
    ASSERT_TRUE(doc.FindNext("d"));
    // After repair d's parent is r, so Leave from d makes r current.
    ASSERT_TRUE(doc.Leave());
    EXPECT_EQ(doc.GetAttribute("id"), "r");
}

TEST(WellFormedness, ElementsStillOpenAtTheEndMoveUpToTheDocumentLevel) {
    XmlDocument doc;
    // r and b never end, so at the end of the text all three elements, a included, become
    // document-level siblings.
    EXPECT_FALSE(doc.Parse("<r id='r'><a id='a'/><b id='b'>"));
    EXPECT_EQ(Outline(doc), "r,a,b");
}

TEST(WellFormedness, ProblemLogStopsGrowingNearItsLimit) {
    // Each lone "</b>" would add a record of about 40 bytes, about 20,000 in all. The size bounds
    // show the log stops growing just after passing a bound near 1000 bytes.
    std::string text = "<a>";
    for (int i = 0; i < 500; ++i) {
        text += "</b>";
    }
    text += "</a>";
    XmlDocument doc;
    EXPECT_FALSE(doc.Parse(text));
    EXPECT_GE(doc.Problems().size(), 1000u);
    EXPECT_LT(doc.Problems().size(), 1100u);
}

TEST(WellFormedness, ParseReplacesTheDocumentAndItsLog) {
    XmlDocument doc;
    EXPECT_FALSE(doc.Parse("<a></b>"));
    ASSERT_TRUE(doc.FindNext("a"));
    // A second Parse replaces the tree, the log and the cursor: the old "a" is gone, and the
    // search starts again at document level.
    EXPECT_TRUE(doc.Parse("<c id='1'/>"));
    EXPECT_EQ(doc.Problems(), "");
    EXPECT_FALSE(doc.FindNext("a"));
    ASSERT_TRUE(doc.FindNext("c"));
    EXPECT_EQ(doc.GetAttribute("id"), "1");
}

// --- End tags that close no innermost element ---------------------------------------------

struct EndTagCase {
    const char* document;
    const char* log;  // the whole problem log
};

void PrintTo(const EndTagCase& c, std::ostream* os) {
    *os << c.document;
}

class EndTags : public testing::TestWithParam<EndTagCase> {};

// The innermost open element of the end tag's name closes, with everything inside it; an end
// tag whose name no open element has is logged and ignored, also once elements of that name
// have closed or when it came before any opened.
TEST_P(EndTags, CloseTheInnermostOpenElementOfTheirNameOrNone) {
    const EndTagCase& c = GetParam();
    XmlDocument doc;
    // Every case below has a repaired or ignored end tag, so Parse always returns false and the
    // whole log is compared.
    EXPECT_FALSE(doc.Parse(c.document));
    EXPECT_EQ(doc.Problems(), c.log) << c.document;
}

// In "<a><b><c></b></c></a>", "</b>" at 9 closes b together with the unended c at 6, logging
// offset2 9. "</c>" at 13 then finds no open c and is lone. Names must match whole: "</ab>" closes
// ab and the a inside it, not a. An empty tag such as "<A/>" is never open, so "</A>" after it is
// lone. An end tag seen before its element opened, like "</b>" at 3, stays lone and does not
// affect the later b.
INSTANTIATE_TEST_SUITE_P(
    Documents, EndTags,
    testing::Values(EndTagCase{"<a><a></a></b></a>", "<lone_end_tag tagname=\"b\" offset=\"10\"/>"},
                    EndTagCase{"<a><b></b></b></a>", "<lone_end_tag tagname=\"b\" offset=\"10\"/>"},
                    EndTagCase{"<a></b><b></b></b></a>",
                               "<lone_end_tag tagname=\"b\" offset=\"3\"/>"
                               "<lone_end_tag tagname=\"b\" offset=\"14\"/>"},
                    EndTagCase{"<a><b><c></b></c></a>",
                               "<unended_start_tag tagname=\"c\" offset=\"6\" offset2=\"9\"/>"
                               "<lone_end_tag tagname=\"c\" offset=\"13\"/>"},
                    EndTagCase{"<r><a></x></a><b></a></b></r>",
                               "<lone_end_tag tagname=\"x\" offset=\"6\"/>"
                               "<lone_end_tag tagname=\"a\" offset=\"17\"/>"},
                    EndTagCase{"<r><a></x><a><b></a></b></a></r>",
                               "<lone_end_tag tagname=\"x\" offset=\"6\"/>"
                               "<unended_start_tag tagname=\"b\" offset=\"13\" offset2=\"16\"/>"
                               "<lone_end_tag tagname=\"b\" offset=\"20\"/>"},
                    EndTagCase{"<r><a></x></a><b><c></b></c></r>",
                               "<lone_end_tag tagname=\"x\" offset=\"6\"/>"
                               "<unended_start_tag tagname=\"c\" offset=\"17\" offset2=\"20\"/>"
                               "<lone_end_tag tagname=\"c\" offset=\"24\"/>"},
                    EndTagCase{"<r></x><a><b></a></b></r>",
                               "<lone_end_tag tagname=\"x\" offset=\"3\"/>"
                               "<unended_start_tag tagname=\"b\" offset=\"10\" offset2=\"13\"/>"
                               "<lone_end_tag tagname=\"b\" offset=\"17\"/>"},
                    EndTagCase{"<ab><a></ab></a>",
                               "<unended_start_tag tagname=\"a\" offset=\"4\" offset2=\"7\"/>"
                               "<lone_end_tag tagname=\"a\" offset=\"12\"/>"},
                    EndTagCase{"<a><A/></A></ab></a>",
                               "<lone_end_tag tagname=\"A\" offset=\"7\"/>"
                               "<lone_end_tag tagname=\"ab\" offset=\"11\"/>"}));

// `levels` elements "e" nested in a root "r", with `inner` written inside the deepest one and
// the end tags that close them all.
std::string NestedInRoot(int levels, const std::string& inner) {
    std::string text = "<r>";
    for (int i = 0; i < levels; ++i) {
        text += "<e>";
    }
    text += inner;
    for (int i = 0; i < levels; ++i) {
        text += "</e>";
    }
    return text + "</r>";
}

// Descends from the root through `levels` elements "e", each the only child of its parent.
::testing::AssertionResult IsChainOfE(XmlDocument& doc, int levels) {
    doc.Rewind();
    while (doc.Leave()) {
    }
    if (!doc.FindNext("r") || !doc.Enter()) {
        return ::testing::AssertionFailure() << "no root";
    }
    for (int level = 0; level < levels; ++level) {
        // After finding an e, a second FindNext("") must fail, since any further sibling means the
        // level has more than one child. Enter then descends into that e.
        if (!doc.FindNext("e") || doc.FindNext("") || !doc.Enter()) {
            return ::testing::AssertionFailure() << "level " << level << " is not one e";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(EndTags, ThoseMatchingNoOpenElementAreIgnoredAtTheDeepestNesting) {
    // The root, 65,534 levels and a leaf: as deep as the reader goes.
    constexpr int kLevels = 65534;
    constexpr int kStrays = 20000;
    const std::string leaf = "<leaf id='bottom'/>";
    // "leaf" was never open, "E" and "ee" differ from "e" in letter case and length, and "r"
    // is open at the very top.
    std::string strays;
    const char* const names[] = {"x", "E", "ee", "leaf"};
    for (int i = 0; i < kStrays; ++i) {
        // The four names repeat in turn, so the strays go "</x>", "</E>", "</ee>", "</leaf>" and
        // so on, 20,000 in all.
        strays += std::string("</") + names[i % 4] + ">";
    }
    const std::string text = NestedInRoot(kLevels, leaf + strays);
    XmlDocument doc;
    EXPECT_FALSE(doc.Parse(text));

    // The first stray follows "<r>" (3 bytes), kLevels start tags of 3 bytes and the leaf. "</x>"
    // and "</E>" are 4 bytes each, so "E" starts at first + 4 and "ee" at first + 8.
    const std::size_t first = 3 + 3 * kLevels + leaf.size();
    const std::string expectedStart =
        "<lone_end_tag tagname=\"x\" offset=\"" + std::to_string(first) +
        "\"/><lone_end_tag tagname=\"E\" offset=\"" + std::to_string(first + 4) +
        "\"/><lone_end_tag tagname=\"ee\" offset=\"" + std::to_string(first + 8) + "\"/>";
    EXPECT_TRUE(doc.Problems().starts_with(expectedStart)) << doc.Problems();
    // No stray closed anything, so every e still ends at its own end tag and no unended record
    // appears. Only the start of the log is checked because the log stops growing long before all
    // strays.
    EXPECT_EQ(doc.Problems().find("unended"), std::string::npos) << doc.Problems();
    ASSERT_TRUE(IsChainOfE(doc, kLevels));
    ASSERT_TRUE(doc.FindNext("leaf"));
    EXPECT_EQ(doc.GetAttribute("id"), "bottom");
}

TEST(EndTags, OneMatchingAnElementNearTheRootClosesEverythingInsideIt) {
    constexpr int kLevels = 65534;
    // "<r><m>", the nesting, stray end tags, then "</m>", the (now lone) end tags of the
    // nesting and "</r>".
    std::string text = "<r><m>";
    for (int i = 0; i < kLevels; ++i) {
        text += "<e>";
    }
    for (int i = 0; i < 1000; ++i) {
        text += "</x>";
    }
    // mEnd is the offset of "</m>" while the 1000 strays are still in the text.
    const std::size_t mEnd = text.size();
    text += "</m>";
    for (int i = 0; i < kLevels; ++i) {
        text += "</e>";
    }
    text += "</r>";

    XmlDocument doc;
    EXPECT_FALSE(doc.Parse(text));
    // The log has filled up with the stray end tags before "</m>".
    EXPECT_EQ(doc.Problems().find("unended"), std::string::npos);

    // Every "e" closed as never ended, its children moved up: all are children of "m" now.
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter() && doc.FindNext("m") && doc.Enter());
    int children = 0;
    while (doc.FindNext("e")) {
        ++children;
    }
    // "</m>" closed every e inside it as unended, each one's child moving up, so all kLevels of
    // them end as flat children of m.
    EXPECT_EQ(children, kLevels);
    EXPECT_FALSE(doc.FindNext(""));
    ASSERT_TRUE(doc.Leave());
    // Leave returns to m within r, and the lone "</e>" tags after "</m>" opened nothing, so m has
    // no sibling.
    EXPECT_FALSE(doc.FindNext("")) << "m is the only child of r";

    // Without the stray end tags the log shows the innermost "e" closed first.
    text.erase(3 + 3 + 3 * kLevels, 4 * 1000);
    EXPECT_FALSE(doc.Parse(text));
    // The innermost e starts at 6 + 3 * (kLevels - 1). With the strays gone, "</m>" sits at mEnd -
    // 4000, its offset2. The next record is for the e 3 bytes earlier, its parent, showing closing
    // runs from the inside out.
    const std::size_t innermost = 6 + 3 * (kLevels - 1);
    EXPECT_TRUE(doc.Problems().starts_with(
        "<unended_start_tag tagname=\"e\" offset=\"" + std::to_string(innermost) + "\" offset2=\"" +
        std::to_string(mEnd - 4000) + "\"/><unended_start_tag tagname=\"e\" offset=\"" +
        std::to_string(innermost - 3) + "\""))
        << doc.Problems().substr(0, 200);
}

// --- Limits of the element record ---------------------------------------------------------

std::string Nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "<e>";
    }
    for (int i = 0; i < levels; ++i) {
        text += "</e>";
    }
    return text;
}

// A start tag of exactly `length` bytes, closed by an end tag.
std::string StartTagOfLength(std::size_t length) {
    const std::string head = "<a v=\"";
    const std::string tail = "\">";
    // The 6-byte head and 2-byte tail plus the x's make exactly length bytes from '<' to '>'. For
    // example, length 10 gives "<a v=\"xx\">".
    return head + std::string(length - head.size() - tail.size(), 'x') + tail + "</a>";
}

// An end tag of exactly `length` bytes ("</a", spaces, ">").
std::string EndTagOfLength(std::size_t length) {
    // "</a" (3 bytes), length - 4 spaces and ">" make exactly length bytes. The end tag follows
    // "<a>text", so it starts at offset 7.
    return "<a>text</a" + std::string(length - 4, ' ') + ">";
}

TEST(Limits, StartTagUpToFourMebibytesMinusOneIsRead) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Parse(StartTagOfLength((1u << 22) - 1)));
    ASSERT_TRUE(doc.FindNext("a"));
    // The value is the tag's length minus the 8 bytes of head and tail: (1 << 22) - 1 - 8.
    EXPECT_EQ(doc.GetAttribute("v").size(), (1u << 22) - 9);
}

TEST(Limits, StartTagOfFourMebibytesFailsWithAProblem) {
    XmlDocument doc;
    // At exactly 4 MiB the start tag is refused and logged at its '<', offset 0.
    EXPECT_FALSE(doc.Parse(StartTagOfLength(1u << 22)));
    EXPECT_NE(doc.Problems().find("<start_tag_too_long tagname=\"a\" offset=\"0\"/>"),
              std::string::npos)
        << doc.Problems();
}

TEST(Limits, EndTagUpTo1023BytesIsRead) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Parse(EndTagOfLength(1023)));
    ASSERT_TRUE(doc.FindNext("a"));
    EXPECT_EQ(doc.GetText(), "text");
}

TEST(Limits, EndTagOf1024BytesFailsWithAProblem) {
    XmlDocument doc;
    // One byte more than 1023 turns the end tag into a logged problem at its offset, 7.
    EXPECT_FALSE(doc.Parse(EndTagOfLength(1024)));
    EXPECT_NE(doc.Problems().find("<end_tag_too_long tagname=\"a\" offset=\"7\"/>"),
              std::string::npos)
        << doc.Problems();
}

TEST(Limits, NestingOf65536LevelsIsRead) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Parse(Nested(65536)));
    int levels = 0;
    // Each iteration finds the single e at the level and enters it. The loop ends at the innermost
    // e, which has no child, so the count equals the nesting depth.
    while (doc.FindNext("e") && doc.Enter()) {
        ++levels;
    }
    EXPECT_EQ(levels, 65536);
}

TEST(Limits, NestingDeeperThan65536LevelsFailsWithAProblem) {
    XmlDocument doc;
    // 65,537 levels is one past the deepest accepted nesting.
    EXPECT_FALSE(doc.Parse(Nested(65537)));
    EXPECT_NE(doc.Problems().find("<nesting_too_deep tagname=\"e\""), std::string::npos)
        << doc.Problems();
}

// --- Navigation ----------------------------------------------------------------------------

const char* const kTree =
    "<r id='r'><x id='x1'/><y id='y1'><z id='z1'/><z id='z2'/></y><x id='x2'/>"
    "<xx id='xx'/><X id='X'/></r>";

TEST(Navigation, FindNextVisitsMatchingSiblingsInOrder) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    ASSERT_TRUE(doc.FindNext("r"));
    ASSERT_TRUE(doc.Enter());
    std::vector<std::string> found;
    // Each FindNext resumes after the current element, so repeated calls visit x1 then x2,
    // skipping y1 and xx.
    while (doc.FindNext("x")) {
        found.push_back(doc.GetAttribute("id"));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"x1", "x2"}));
}

TEST(Navigation, FailedFindNextKeepsThePosition) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter());
    ASSERT_TRUE(doc.FindNext("y"));
    // A failed search leaves y1 current, and the next search continues after y1, finding x2 rather
    // than x1.
    EXPECT_FALSE(doc.FindNext("missing"));
    EXPECT_EQ(doc.GetAttribute("id"), "y1");
    ASSERT_TRUE(doc.FindNext("x"));
    EXPECT_EQ(doc.GetAttribute("id"), "x2");
}

TEST(Navigation, NamesCompareExactly) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter());
    ASSERT_TRUE(doc.FindNext("X"));
    EXPECT_EQ(doc.GetAttribute("id"), "X");
    doc.Rewind();
    // Rewind stays inside r. After xx only X follows, and X differs from x by case, so the search
    // for x fails.
    ASSERT_TRUE(doc.FindNext("xx"));
    EXPECT_EQ(doc.GetAttribute("id"), "xx");
    EXPECT_FALSE(doc.FindNext("x"));
    doc.Rewind();
    // A name must equal the tag name whole, so text that merely starts a tag, like "x id" or "x/",
    // matches nothing.
    EXPECT_FALSE(doc.FindNext("x id"));
    EXPECT_FALSE(doc.FindNext("x/"));
}

TEST(Navigation, EmptyNameMatchesAnyAndSlashNameMatchesNone) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    // A name starting with '/' matches no element, even the root's own name after it.
    EXPECT_FALSE(doc.FindNext("/r"));
    ASSERT_TRUE(doc.FindNext(""));
    EXPECT_EQ(doc.GetAttribute("id"), "r");
    // With r current at document level, Outline finds no further sibling and returns empty. After
    // Rewind it lists the whole tree.
    EXPECT_EQ(Outline(doc), "");
    doc.Rewind();
    EXPECT_EQ(Outline(doc), "r(x1,y1(z1,z2),x2,xx,X)");
}

TEST(Navigation, RewindStartsAgainAtTheFirstChild) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter());
    ASSERT_TRUE(doc.FindNext("x") && doc.FindNext("x"));
    EXPECT_TRUE(doc.Rewind());
    // Rewind succeeds and leaves nothing current until the next search, so attributes read empty.
    EXPECT_EQ(doc.GetAttribute("id"), "");
    ASSERT_TRUE(doc.FindNext("x"));
    EXPECT_EQ(doc.GetAttribute("id"), "x1");
}

TEST(Navigation, LeaveReturnsToTheParentAndEnterComesBackToTheChild) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    // Before any search there is no current element, so there is nothing to leave or enter.
    EXPECT_FALSE(doc.Leave());
    EXPECT_FALSE(doc.Enter());
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter() && doc.FindNext("y") && doc.Enter());
    ASSERT_TRUE(doc.FindNext("z"));
    ASSERT_TRUE(doc.Leave());
    EXPECT_EQ(doc.GetAttribute("id"), "y1");
    ASSERT_TRUE(doc.Enter());
    // Enter returns to z1, the child current before Leave, so the search continues to z2 instead
    // of starting again.
    ASSERT_TRUE(doc.FindNext("z"));
    EXPECT_EQ(doc.GetAttribute("id"), "z2");
    ASSERT_TRUE(doc.Leave() && doc.Leave());
    EXPECT_EQ(doc.GetAttribute("id"), "r");
    // The top level has no parent, so a third Leave fails.
    EXPECT_FALSE(doc.Leave());
}

TEST(Navigation, EnterAnElementWithoutChildrenFindsNothing) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(kTree));
    ASSERT_TRUE(doc.FindNext("r") && doc.Enter() && doc.FindNext("x") && doc.Enter());
    // Enter into the childless x1 succeeds, but nothing is found and nothing is current, so text
    // reads empty and a further Enter fails.
    EXPECT_FALSE(doc.FindNext(""));
    EXPECT_EQ(doc.GetText(), "");
    EXPECT_FALSE(doc.Enter());
    ASSERT_TRUE(doc.Leave());
    EXPECT_EQ(doc.GetAttribute("id"), "x1");
}

// A search that continues after the last match of another name sees only what follows it.
TEST(Navigation, SearchWithoutRewindContinuesAfterTheLastMatch) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse("<c><u id='u0'/><i id='i1'/><u id='u1'/><i id='i2'/><u id='u2'/></c>"));
    ASSERT_TRUE(doc.FindNext("c") && doc.Enter());
    // The loop leaves i2 current, so the search for u sees only u2, which follows it. u0 and u1
    // are skipped.
    while (doc.FindNext("i")) {
    }
    std::vector<std::string> found;
    while (doc.FindNext("u")) {
        found.push_back(doc.GetAttribute("id"));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"u2"}));
}

TEST(Navigation, NothingCurrentReadsEmpty) {
    XmlDocument doc;
    EXPECT_EQ(doc.GetAttribute("a"), "");
    EXPECT_EQ(doc.GetText(), "");
    EXPECT_FALSE(doc.FindNext(""));
    ASSERT_TRUE(doc.Parse("<a x='1'>t</a>"));
    // After Parse nothing is current until a search, so reads return empty even though the root
    // has x and text.
    EXPECT_EQ(doc.GetAttribute("x"), "");
    EXPECT_EQ(doc.GetText(), "");
}

// --- Attributes ----------------------------------------------------------------------------

struct AttributeCase {
    const char* document;
    const char* name;
    const char* value;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.document << " " << c.name;
}

class Attributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(Attributes, ValueOfTheRootElement) {
    const AttributeCase& c = GetParam();
    XmlDocument doc;
    doc.Parse(c.document);
    ASSERT_TRUE(doc.FindNext("")) << c.document;
    EXPECT_EQ(doc.GetAttribute(c.name), c.value) << c.document;
}

// Each quote kind may hold the other. Unquoted values run to whitespace or '>' and may contain '/'
// and '='. A name with no value reads as its own name. Names compare whole and by case, and the
// first of duplicate names wins. A name inside another attribute's value is not an attribute.
// References in values are decoded. A lone '/' or a '?' after the tag name leaves x unreadable,
// and the tag name itself is no attribute.
INSTANTIATE_TEST_SUITE_P(
    Tags, Attributes,
    testing::Values(
        AttributeCase{"<a x=\"1\"/>", "x", "1"}, AttributeCase{"<a x='it\"s'/>", "x", "it\"s"},
        AttributeCase{"<a x = \"1\" />", "x", "1"},
        AttributeCase{"<a\nx=\"1\"\ty='2'>t</a>", "y", "2"},
        AttributeCase{"<a x=bare y=2>t</a>", "x", "bare"},
        AttributeCase{"<a x=b/c=d y=2>t</a>", "x", "b/c=d"},
        AttributeCase{"<a x=b/>t</a>", "x", "b/"},
        AttributeCase{"<a checked y=\"2\"/>", "checked", "checked"},
        AttributeCase{"<a checked y=\"2\"/>", "y", "2"}, AttributeCase{"<a x=\"1\"/>", "y", ""},
        AttributeCase{"<a x=\"\"/>", "x", ""}, AttributeCase{"<a X=\"1\"/>", "x", ""},
        AttributeCase{"<a xy=\"1\" x=\"2\"/>", "x", "2"},
        AttributeCase{"<a x=\"1\" x=\"2\"/>", "x", "1"},
        AttributeCase{"<a y=\"x\" x=\"2\"/>", "x", "2"},
        AttributeCase{"<a y=x x=\"2\"/>", "x", "2"}, AttributeCase{"<a x=\"a>b\"/>", "x", "a>b"},
        AttributeCase{"<a x=\"&lt;&amp;&#65;\"/>", "x", "<&A"},
        AttributeCase{"<a / x=\"1\">t</a>", "x", ""}, AttributeCase{"<a?x=\"1\"?>t</a>", "x", ""},
        AttributeCase{"<a x=\"1\"/>", "a", ""}));

TEST(Attributes, SlashEndingAnUnquotedValueDoesNotMakeTheTagEmpty) {
    XmlDocument doc;
    // In "x=b/" the slash belongs to the value, so the tag is a start tag and "text" is its
    // content. The quoted-value and valueless forms that end in "/>" are empty tags and parse
    // alone.
    ASSERT_TRUE(doc.Parse("<a x=b/>text</a>"));
    ASSERT_TRUE(doc.FindNext("a"));
    EXPECT_EQ(doc.GetText(), "text");
    EXPECT_TRUE(doc.Parse("<a x=\"b\"/>"));
    EXPECT_TRUE(doc.Parse("<a x/>"));
}

// --- Text ----------------------------------------------------------------------------------

struct TextCase {
    const char* document;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.document;
}

class Text : public testing::TestWithParam<TextCase> {};

TEST_P(Text, OfTheRootElement) {
    EXPECT_EQ(RootText(GetParam().document), GetParam().text) << GetParam().document;
}

// Text joins the element's direct text with references decoded. CDATA content is kept raw, and
// comments and processing instructions are dropped. A run of only whitespace between markup is
// dropped, while whitespace beside other text stays. A lowercase or unknown CDATA keyword yields
// what the row shows. Any child element makes the text empty, a lone end tag inside is skipped,
// and an unended element reads empty.
INSTANTIATE_TEST_SUITE_P(
    Contents, Text,
    testing::Values(TextCase{"<a/>", ""}, TextCase{"<a></a>", ""},
                    TextCase{"<a>plain</a>", "plain"},
                    TextCase{"<a>\n  kept  \n</a>", "\n  kept  \n"},
                    TextCase{"<a> x &amp; y </a>", " x & y "},
                    TextCase{"<a>one<!--c-->two<![CDATA[&lt;<b>]]>three</a>", "onetwo&lt;<b>three"},
                    TextCase{"<a> one <!--c--> two </a>", " one  two "},
                    TextCase{"<a><![CDATA[x]]>  \n <!--c--></a>", "x"},
                    TextCase{"<a>1<![CDX[x]]>2<![C]]>3</a>", "1X[x23"},
                    TextCase{"<a>x<?pi?>y</a>", "xy"}, TextCase{"<a>x<b/>y</a>", ""},
                    TextCase{"<a><b>x</b></a>", ""}, TextCase{"<a><!-- only --></a>", ""},
                    TextCase{"<a>x</b>y</a>", "xy"}, TextCase{"<a>unended", ""}));

// --- References ----------------------------------------------------------------------------

class References : public testing::TestWithParam<TextCase> {};

TEST_P(References, DecodeInText) {
    // The same cases run once inside element text and once inside an attribute value, so both
    // decode references alike.
    const std::string document = std::string("<a>") + GetParam().document + "</a>";
    EXPECT_EQ(RootText(document), GetParam().text) << GetParam().document;
}

TEST_P(References, DecodeInAttributeValues) {
    const std::string document = std::string("<a v=\"") + GetParam().document + "\"/>";
    XmlDocument doc;
    doc.Parse(document);
    ASSERT_TRUE(doc.FindNext("a"));
    EXPECT_EQ(doc.GetAttribute("v"), GetParam().text) << GetParam().document;
}

// Numeric references take up to 8 digits, leading zeros included, so "&#00000065;" decodes but 9
// digits stay verbatim. Zero, a surrogate, values past 0x10FFFF, malformed digits, unknown names,
// a missing ';' and a bare '&' are all left as written. Named references decode in the spellings
// shown, including capitals. Where two names differ only by case, as aacute and Aacute, the
// all-capitals form gives the lowercase one's letter.
INSTANTIATE_TEST_SUITE_P(
    Texts, References,
    testing::Values(TextCase{"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
                    TextCase{"&AMP;&Lt;&GT;&QUOT;&APOS;", "&<>\"'"},
                    TextCase{"&#65;&#x41;&#X41;&#0065;", "AAAA"},
                    TextCase{"&#x20AC;&#8364;&euro;", "\u20AC\u20AC\u20AC"},
                    TextCase{"&#x1F600;", "\U0001F600"}, TextCase{"&nbsp;&copy;", "\u00A0\u00A9"},
                    TextCase{"&aacute;&Aacute;&AACUTE;", "\u00E1\u00C1\u00E1"},
                    TextCase{"&dagger;&Dagger;&rarr;&rArr;", "\u2020\u2021\u2192\u21D2"},
                    TextCase{"&#0;&#x0;", "&#0;&#x0;"}, TextCase{"&bogus;", "&bogus;"},
                    TextCase{"&#12a;&#x;&#;&;", "&#12a;&#x;&#;&;"},
                    TextCase{"&#x110000;&#xD800;", "&#x110000;&#xD800;"},
                    TextCase{"fish & chips; to go", "fish & chips; to go"},
                    TextCase{"&#00000065;", "A"}, TextCase{"&#000000065;", "&#000000065;"},
                    TextCase{"&amp", "&amp"}, TextCase{"&&amp;&", "&&&"},
                    TextCase{"&\xC3\xA9;", "&\xC3\xA9;"}));

TEST(References, EveryNamedReferenceIsKnownInItsOwnSpellingAndInCapitals) {
    const char* const names[] = {"AElig", "aelig", "Yuml", "yuml",   "thetasym", "upsih",
                                 "piv",   "zwnj",  "lrm",  "rsaquo", "OElig",    "oelig"};
    for (const char* name : names) {
        std::string upper(name);
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // A result of 0 means the name is unknown, so every listed name must be found both as
        // written and in capitals.
        EXPECT_NE(xml_detail::LookupNamedReference(name), 0u) << name;
        EXPECT_NE(xml_detail::LookupNamedReference(upper), 0u) << upper;
    }
    EXPECT_EQ(xml_detail::LookupNamedReference("AElig"), 0xC6u);
    EXPECT_EQ(xml_detail::LookupNamedReference("aelig"), 0xE6u);
    // AElig and aelig differ only by case, and their all-capitals spelling maps to the lowercase
    // one's value, 0xE6.
    EXPECT_EQ(xml_detail::LookupNamedReference("AELIG"), 0xE6u);
    EXPECT_EQ(xml_detail::LookupNamedReference("notaname"), 0u);
}

}  // namespace
