/*
 * Parses XML strings, and files in one test, and compares the resulting tree mostly through a
 * one-line outline of it. Parse gives a root or null, Outline walks the links from that root, and
 * TextOf unpacks text, which the tree stores as unnamed children. RecordingReader derives from the
 * parser to log construction and hook calls and to stop a parse halfway. Syntax errors and
 * exceeded limits give null, while input that merely ends between tags gives a partial tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "scripts/XMLTokens.h"

namespace {

// The caller owns the tree. Calling get() on the temporary works until the end of that statement;
// raw pointers kept longer need the root held in a variable.
std::unique_ptr<XMLElement> Parse(std::string_view text)
{
    return XMLTokens().ParseText(text);
}

// The text of a text child.
std::string TextOf(const XMLElement* element)
{
    // ASSERT macros cannot be used in a function that returns a value, so the checks record a
    // failure and the explicit returns prevent a null dereference.
    EXPECT_TRUE(element);
    if (!element) return {};
    EXPECT_EQ(element->name, "");
    EXPECT_TRUE(element->firstAttribute);
    if (!element->firstAttribute) return {};
    EXPECT_EQ(element->firstAttribute->name, "");
    EXPECT_EQ(element->firstAttribute, element->lastAttribute);
    return element->firstAttribute->value;
}

// Element names and texts of a tree in document order, for compact comparisons.
std::string Outline(const XMLElement* element)
{
    if (!element) return "none";
    std::string out = element->name.empty() ? "'" + TextOf(element) + "'" : element->name;
    // Text is already printed between quotes above, so the name test in the loop condition skips
    // the unnamed attribute that holds it. Without that test a text child t would print as 't' =t.
    for (const XMLAttribute* a = element->firstAttribute; a && !element->name.empty();
         a = a->next) {
        out += " " + a->name + "=" + a->value;
    }
    if (element->firstChild) {
        out += "(";
        for (const XMLElement* c = element->firstChild; c; c = c->nextSibling) {
            out += Outline(c) + (c->nextSibling ? " " : "");
        }
        out += ")";
    }
    return out;
}

TEST(XMLTokens, BuildsLinkedTreeInDocumentOrder)
{
    const auto root = Parse(
        "<scripts version=\"2\">\n  <script name='erase' loopstep=\"2\">"
        "text<cmd value=\"1\"/>more</script>\n  <scheme name=\"s\"/>\n</scripts>");
    ASSERT_TRUE(root);
    EXPECT_EQ(
        Outline(root.get()),
        "scripts version=2(script name=erase loopstep=2('text' cmd value=1 'more') scheme name=s)");
    EXPECT_EQ(root->parent, nullptr);
    const XMLElement* script = root->firstChild;
    const XMLElement* scheme = root->lastChild;
    EXPECT_EQ(script->parent, root.get());
    EXPECT_EQ(script->nextSibling, scheme);
    EXPECT_EQ(scheme->previousSibling, script);
    EXPECT_EQ(script->previousSibling, nullptr);
    EXPECT_EQ(scheme->nextSibling, nullptr);
    const XMLAttribute* name = script->firstAttribute;
    EXPECT_EQ(name->owner, script);
    EXPECT_EQ(name->next, script->lastAttribute);
    EXPECT_EQ(script->lastAttribute->previous, name);
    EXPECT_EQ(script->lastChild->parent, script);
}

TEST(XMLTokens, MarksAndDeclarationsChangeNothing)
{
    const std::string body = "<a x='1'><b/></a>";
    const std::string expected = Outline(Parse(body).get());
    // Without this fixed value, a body that failed to parse would outline as none on both sides
    // and the loop would pass.
    ASSERT_EQ(expected, "a x=1(b)");
    for (const std::string& prefix :
         {std::string("\xEF\xBB\xBF"),
          std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8'?>\r\n"),
          std::string("<?xml version=\"1.0\"?>"), std::string("\xFF\xFE"), std::string("\xFE\xFF"),
          std::string("<!-- first --><?pi a b = 'c' d?>  <!---->\n"),
          std::string("<?xml-stylesheet href=\"x\"?>")}) {
        EXPECT_EQ(Outline(Parse(prefix + body).get()), expected) << prefix;
    }
}

TEST(XMLTokens, NamesIgnoreCase)
{
    // A closing tag matches its opening tag whatever the case, and the tree keeps the spelling of
    // the opening one.
    EXPECT_EQ(Outline(Parse("<Script><CMD></cmd></SCRIPT>").get()), "Script(CMD)");
    const auto root = Parse("<a name=\"first\" other=\"o\" NAME=\"second\"/>");
    ASSERT_TRUE(root);
    // A repeated name drops the earlier attribute and puts the later one at the end, so value,
    // spelling and position come from the second. The link checks below make sure that removing
    // the head of the list left no stale pointers.
    EXPECT_EQ(Outline(root.get()), "a other=o NAME=second");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "name"), "second");
    EXPECT_EQ(root->firstAttribute->previous, nullptr);
    EXPECT_EQ(root->lastAttribute->next, nullptr);
    EXPECT_EQ(root->firstAttribute->next, root->lastAttribute);
}

TEST(XMLTokens, CharacterDataIsTrimmedAndDecoded)
{
    EXPECT_EQ(Outline(Parse("<a> \t\r\n </a>").get()), "a");
    EXPECT_EQ(Outline(Parse("<a>  a &lt; b  </a>").get()), "a('a < b')");
    EXPECT_EQ(Outline(Parse("<a> x <b/> y\n</a>").get()), "a('x' b 'y')");
    // CDATA bypasses both steps: the outer spaces stay and the reference is not decoded. An empty
    // section, like blank text, adds no child.
    EXPECT_EQ(Outline(Parse("<a><![CDATA[ <x> &amp; ]]></a>").get()), "a(' <x> &amp; ')");
    EXPECT_EQ(Outline(Parse("<a><![CDATA[]]></a>").get()), "a");
    EXPECT_EQ(Outline(Parse("<a>a<!-- c -->b<?p?>c</a>").get()), "a('a' 'b' 'c')");
}

TEST(XMLTokens, ReferencesDecodeInValuesAndText)
{
    // What is not a complete, known and encodable reference is kept letter for letter. Entity
    // names ignore case but the hexadecimal x does not; 1114112 is 0x110000, one past the last
    // code point; and decoding runs once, so the last row still ends as a reference.
    const std::pair<std::string, std::string> cases[] = {
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#x6a;", "j"},
        {"&#x6A;", "j"},
        {"&quot;&amp;&apos;&lt;&gt;", "\"&'<>"},
        {"&QUOT;&Amp;", "\"&"},
        {"&#233;", "\xC3\xA9"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&unknown;", "&unknown;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#65", "&#65"},
        {"&#X41;", "&#X41;"},
        {"&#0;", "&#0;"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"a & b", "a & b"},
        {"&", "&"},
        {"&amp", "&amp"},
        {"&amp;lt;", "&lt;"},
    };
    for (const auto& [written, decoded] : cases) {
        // The same string goes into a value and into text, so both places must decode alike. A new
        // row must not hold a raw double quote or less-than sign, nor outer blanks, which text
        // loses.
        const auto root = Parse("<a v=\"" + written + "\">" + written + "</a>");
        ASSERT_TRUE(root) << written;
        EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "v"), decoded) << written;
        EXPECT_EQ(TextOf(root->firstChild), decoded) << written;
    }
}

TEST(XMLTokens, ValuesKeepTheirTextAndUtf8)
{
    const auto root =
        Parse("<a e='' s = \"x y\" q='say \"hi\"' u=\"\xC3\xA9\" bad=\"\xFF\" flag/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "e"), "");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "s"), "x y");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "q"), "say \"hi\"");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "u"), "\xC3\xA9");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "bad"), "\xEF\xBF\xBD");
    EXPECT_EQ(root->lastAttribute->name, "flag");
    EXPECT_EQ(root->lastAttribute->value, "");
    // A missing attribute gives the same answer as an empty one such as e, so the value cannot
    // tell them apart.
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "missing"), "");
}

TEST(XMLTokens, SyntaxErrorsGiveNoTree)
{
    for (const std::string text : {"<a value=1/>",
                                   "<a b=c></a>",
                                   "<a =\"1\"/>",
                                   "<a b \"1\"/>",
                                   "<a b=\"1\"=\"2\"/>",
                                   "<a 1/>",
                                   "<a><b></a></b>",
                                   "<a></b>",
                                   "<a></a b>",
                                   "<?xml 1?><a/>",
                                   "<?><a/>",
                                   "<? ?><a/>",
                                   "<a><?pi x=y?></a>",
                                   "<a><!DOCTYPE x></a>",
                                   "text<a/>",
                                   "</a>",
                                   "<1a/>",
                                   "<-a/>",
                                   "<a:b:c/>",
                                   "<a.b/>",
                                   "<a b='1",
                                   "<a",
                                   "<a><",
                                   "<a></",
                                   "<a></a",
                                   "<a b='1'",
                                   "<a><b",
                                   "<a/ >",
                                   ">",
                                   "<a>x</A b>",
                                   "<a></ b>"}) {
        // Elements built before the error are thrown away too: where a closing tag for a arrives
        // inside b, both elements already existed.
        EXPECT_EQ(Parse(text), nullptr) << text;
    }
}

TEST(XMLTokens, ValidNameShapes)
{
    EXPECT_EQ(Outline(Parse("<_a-1:b_2 x:y-z='1'/>").get()), "_a-1:b_2 x:y-z=1");
    EXPECT_EQ(Outline(Parse("< a ></ A\n>").get()), "a");
    // EF BB BF is skipped at the start of the input, but inside an element it counts as text.
    EXPECT_EQ(Outline(Parse("<a>\xEF\xBB\xBF<b/></a>").get()), "a('\xEF\xBB\xBF' b)");
}

TEST(XMLTokens, InputEndsTheParseWithTheTreeSoFar)
{
    // Running out of input between tags returns what was built, while ending inside a tag is an
    // error, as the unfinished tags in the syntax error list show. Pending text is kept; an
    // unfinished comment or CDATA section is dropped.
    EXPECT_EQ(Outline(Parse("<a><b>text").get()), "a(b('text'))");
    EXPECT_EQ(Outline(Parse("<a><b/><!-- open comment").get()), "a(b)");
    EXPECT_EQ(Outline(Parse("<a>x<![CDATA[ open").get()), "a('x')");
    // The explicit length of 14 keeps the zero byte in the string. The parser takes that byte as
    // the end of input, so the wrong closing tag after it raises no error.
    EXPECT_EQ(Outline(Parse(std::string("<a>x\0</b>trash", 14)).get()), "a('x')");
    EXPECT_EQ(Parse(""), nullptr);
    EXPECT_EQ(Parse("  <!-- only a comment -->  <?pi?>"), nullptr);
    EXPECT_EQ(Parse(std::string("\0<a/>", 5)), nullptr);
}

TEST(XMLTokens, TextAfterTheRootIsNotRead)
{
    EXPECT_EQ(Outline(Parse("<a/>garbage << & ='").get()), "a");
    // Reading stops once the root closes, so neither a second root nor its mismatched closing tag
    // is noticed.
    EXPECT_EQ(Outline(Parse("<a><b/></a><c></d>").get()), "a(b)");
}

TEST(XMLTokens, PathsAndNamedSiblings)
{
    const auto root = Parse(
        "<root><Scripts><script name='one'/><scheme name='s'/><SCRIPT name='two'/>"
        "<script name='three'/></Scripts><scripts><script name='other'/></scripts></root>");
    ASSERT_TRUE(root);
    // Steps ignore case, and of the two matching branches the first is taken. NextNamed stays
    // among the siblings there, so the script called other in the second branch is not listed.
    const XMLElement* script = XMLTokens::FindPath(root.get(), "scripts.script");
    std::vector<std::string> names;
    for (; script; script = XMLTokens::NextNamed(script)) {
        names.push_back(XMLTokens::GetAttribute(script, "NAME"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(XMLTokens::FindPath(root.get(), ""), root.get());
    EXPECT_EQ(XMLTokens::FindPath(root.get(), "root"), nullptr);  // the root's own name is no step
    EXPECT_EQ(XMLTokens::FindPath(root.get(), "scripts.missing"), nullptr);
    EXPECT_EQ(XMLTokens::FindPath(root.get(), "missing.script"), nullptr);
    EXPECT_EQ(XMLTokens::GetAttribute(XMLTokens::FindPath(root.get(), "SCRIPTS.Scheme"), "name"),
              "s");
    EXPECT_EQ(XMLTokens::NextNamed(XMLTokens::FindPath(root.get(), "scripts.scheme")), nullptr);
    EXPECT_EQ(XMLTokens::FindPath(nullptr, "a"), nullptr);
    EXPECT_EQ(XMLTokens::NextNamed(nullptr), nullptr);
    EXPECT_EQ(XMLTokens::GetAttribute(nullptr, "a"), "");
}

// A reader that records its hooks and construction calls, and can stop at an element.
class RecordingReader : public XMLTokens {
public:
    std::vector<std::string> calls;
    std::string stopAt;
    std::string stopHook;

protected:
    XMLElement* NewElement(XMLElement* parent, const std::string& name) override
    {
        calls.push_back("new " + name);
        return XMLTokens::NewElement(parent, name);
    }
    XMLAttribute* NewAttribute(XMLElement* element, const std::string& name) override
    {
        calls.push_back("attr " + name);
        return XMLTokens::NewAttribute(element, name);
    }
    bool OnElementStart(XMLElement* e) override { return Hook("start", e); }
    bool OnStartTagEnd(XMLElement* e) override { return Hook("tagend", e); }
    bool OnElementEnd(XMLElement* e) override { return Hook("end", e); }

private:
    bool Hook(const std::string& hook, XMLElement* e)
    {
        // The call is logged before the stop is decided, so the stopping hook is the last entry in
        // calls.
        calls.push_back(hook + " " + e->name);
        return !(e->name == stopAt && hook == stopHook);
    }
};

TEST(XMLTokens, HooksAndConstructionRunInOrder)
{
    RecordingReader reader;
    const auto root = reader.ParseText("<a x='1'><b/>t</a>");
    ASSERT_TRUE(root);
    // Attributes come between start and tagend, so a start hook cannot see them yet. The
    // self-closing b still gets three hooks, whereas the text t is built with an empty name and
    // gets none.
    EXPECT_EQ(reader.calls,
              (std::vector<std::string>{"new a", "start a", "attr x", "tagend a", "new b",
                                        "start b", "tagend b", "end b", "new ", "attr ", "end a"}));
}

TEST(XMLTokens, HookReturningFalseStopsWithTheTreeSoFar)
{
    // Stopping at b's start loses y, which has not been read yet; stopping at its tagend keeps y
    // but loses c, which follows.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"b", "start", "a(b)"},     {"b", "tagend", "a(b y=2)"}, {"b", "end", "a(b y=2)"},
        {"a", "end", "a(b y=2 c)"}, {"a", "start", "a"},
    };
    for (const auto& [element, hook, outline] : cases) {
        RecordingReader reader;
        reader.stopAt = element;
        reader.stopHook = hook;
        const auto root = reader.ParseText("<a><b y='2'/><c/></a><trailing error");
        EXPECT_EQ(Outline(root.get()), outline) << element << " " << hook;
        EXPECT_EQ(reader.calls.back(), hook + " " + element);
    }
}

TEST(XMLTokens, HostileInputEndsInNoTreeWithoutCrashing)
{
    std::string deep;
    // The depth limit is inclusive: kMaxDepth open elements still give a tree although none is
    // closed, and one more gives null.
    for (int i = 0; i < XMLTokens::kMaxDepth; ++i) deep += "<a>";
    EXPECT_NE(Parse(deep), nullptr);
    EXPECT_EQ(Parse(deep + "<a>"), nullptr);
    std::string veryDeep;
    for (int i = 0; i < 1000000; ++i) veryDeep += "<a>";
    EXPECT_EQ(Parse(veryDeep), nullptr);

    const std::string huge(XMLTokens::kMaxTokenBytes + 1, 'x');
    EXPECT_EQ(Parse("<" + huge + "/>"), nullptr);
    EXPECT_EQ(Parse("<a v='" + huge + "'/>"), nullptr);
    EXPECT_EQ(Parse("<a>" + huge + "</a>"), nullptr);
    EXPECT_EQ(Parse("<a><![CDATA[" + huge + "]]></a>"), nullptr);
    EXPECT_NE(Parse("<a><!--" + huge + huge + "--></a>"), nullptr);  // comments are not kept
}

TEST(XMLTokens, ManyAttributesAndSiblingsStayCheap)
{
    std::string text = "<a";
    for (int i = 0; i < 50000; ++i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // N0 replaces n0 at the head of the list and lands at the end, which leaves n1 first.
    text += " N0='last'>";
    for (int i = 0; i < 50000; ++i) text += "<b/>";
    // No time is measured. Scanning the list for each new attribute would take over a billion
    // steps here and show up as a slow test.
    const auto root = Parse(text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->firstAttribute->name, "n1");
    EXPECT_EQ(root->lastAttribute->value, "last");
    EXPECT_EQ(XMLTokens::GetAttribute(root.get(), "n49999"), "49999");
    int children = 0;
    for (const XMLElement* c = root->firstChild; c; c = c->nextSibling) ++children;
    EXPECT_EQ(children, 50000);
}

TEST(XMLTokens, ParseFileReadsTheWholeFile)
{
    ScratchFolder scratch;
    const std::string text(200000, 'y');  // crosses the reader's chunk boundaries
    const std::string path = scratch.Write("s.cfg", "\xEF\xBB\xBF<a><b v='1'>" + text + "</b></a>");
    const auto root = XMLTokens().ParseFile(path);
    ASSERT_TRUE(root);
    EXPECT_EQ(TextOf(XMLTokens::FindPath(root.get(), "b")->firstChild), text);
    EXPECT_EQ(XMLTokens().ParseFile(scratch.Folder() + "missing.cfg"), nullptr);
    EXPECT_EQ(XMLTokens().ParseFile(scratch.Folder()), nullptr);  // a folder reads as empty

    XMLTokens reused;  // one reader parses one input after another
    // The failed parse comes first, so half-read state left in the reader would spoil the two
    // parses after it.
    EXPECT_EQ(reused.ParseText("<a"), nullptr);
    EXPECT_EQ(Outline(reused.ParseFile(path).get()).substr(0, 9), "a(b v=1('");
    EXPECT_EQ(Outline(reused.ParseText("<c/>").get()), "c");
}

}  // namespace
