/*
 * Parses XML-like text into an element tree by recursive descent without recursing for nested
 * elements: current_ and depth_ track the open element instead. Bytes flow from a file chunk or
 * memory text through ReadSourceByte into a look-ahead buffer, from which Next cuts tokens. The
 * parsing methods pass Next the set of token kinds that are legal at that point, so anything else
 * comes back as an error and ends the parse without a tree. Nodes are attached as soon as they are
 * made, which lets a hook stop early and keep what exists. The static functions at the end search
 * a finished tree.
 */
#include "scripts/XMLTokens.h"

#include <array>

#include "Files/HexText.h"
#include "scripts/AsciiCase.h"
#include "scripts/Utf8.h"

namespace {

bool IsWhiteSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Decodes a character reference "#65;" or "#x41;" at the start of `text` (just after the
// ampersand); gives the number of bytes it used, or 0 when it is not a valid reference.
std::size_t DecodeCharacterReference(std::string_view text, char32_t& codePoint)
{
    if (text.size() < 3 || text[0] != '#') {
        return 0;
    }
    // Only a lower-case x marks hexadecimal; "#X41;" has no decimal digit after the '#' and is
    // refused.
    const bool hex = text[1] == 'x';
    std::size_t pos = hex ? 2 : 1;
    const std::size_t firstDigit = pos;
    uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit =
            hex ? HexText::DigitValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0) {
            break;
        }
        // Growth stops once the value passes the Unicode maximum, so a long run of digits cannot
        // wrap round to a valid code point. The digits are still consumed, and IsScalar then
        // refuses the value.
        if (value <= 0x10FFFF) {
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        }
    }
    if (pos == firstDigit || pos >= text.size() || text[pos] != ';' || value == 0 ||
        !Utf8::IsScalar(value)) {
        return 0;
    }
    codePoint = value;
    // Counts the semicolon too: "#65;" stops at position 3 and gives 4.
    return pos + 1;
}

// Replaces the five named references (letters in either case) and the decimal and
// hexadecimal character references; anything else that starts with '&' stays as written.
std::string DecodeReferences(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {{
        {"quot;", '"'},
        {"amp;", '&'},
        {"apos;", '\''},
        {"lt;", '<'},
        {"gt;", '>'},
    }};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        std::size_t used = 0;
        for (const auto& [name, character] : kNamed) {
            if (AsciiCase::Equal(rest.substr(0, name.size()), name)) {
                out.push_back(character);
                used = name.size();
                break;
            }
        }
        char32_t codePoint = 0;
        // The numeric form is tried only when no named one matched; `used` stays 0 if both fail,
        // and the ampersand is then kept.
        if (used == 0 && (used = DecodeCharacterReference(rest, codePoint)) != 0) {
            Utf8::Append(out, codePoint);
        }
        if (used == 0) {
            out.push_back('&');
        }
        // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        i += 1 + used;
    }
    return out;
}

// Text of a token as the tree keeps it: valid UTF-8, references decoded.
std::string TakeText(std::string_view raw)
{
    return DecodeReferences(Utf8::Sanitize(raw));
}

}  // namespace

std::unique_ptr<XMLElement> XMLTokens::ParseFile(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return nullptr;
    }
    file_ = file.get();
    // An empty text makes the first ReadSourceByte call load a chunk from the file.
    text_ = {};
    std::unique_ptr<XMLElement> tree = Parse();
    // The handle is closed on return, so the member must not keep pointing to it.
    file_ = nullptr;
    return tree;
}

std::unique_ptr<XMLElement> XMLTokens::ParseText(std::string_view text)
{
    file_ = nullptr;
    // Only a view is kept; the caller's text must stay alive until Parse returns, which clears it.
    text_ = text;
    return Parse();
}

// Resets all parse state first, so one reader can be used repeatedly. Input without any element
// also returns null, because root_ was never set.
std::unique_ptr<XMLElement> XMLTokens::Parse()
{
    root_.reset();
    current_ = nullptr;
    depth_ = 0;
    textPosition_ = 0;
    sourceEnded_ = false;
    lookahead_.clear();
    lookaheadStart_ = 0;
    if (ParseDocument() == Outcome::kNoTree) {
        root_.reset();
    }
    lookahead_.clear();
    chunk_.clear();
    text_ = {};
    current_ = nullptr;
    // Moving out of the member hands ownership to the caller and leaves no tree behind in the
    // reader.
    return std::move(root_);
}

XMLTokens::Outcome XMLTokens::ParseDocument()
{
    if (Peek(0) == 0xEF && Peek(1) == 0xBB && Peek(2) == 0xBF) {
        Consume(3);
    } else if ((Peek(0) == 0xFF && Peek(1) == 0xFE) || (Peek(0) == 0xFE && Peek(1) == 0xFF)) {
        Consume(2);
    }
    bool finished = false;
    while (!finished) {
        // Outside the root, text, CDATA and end tags are not accepted. A "<!DOCTYPE" matches only
        // the plain "<", after which no name follows, so it gives no tree.
        const unsigned kinds = current_ ? kEndTagStart | kCommentStart | kPiStart | kCdataStart |
                                              kTagStart | kCharData | kEndOfInput
                                        : kPiStart | kCommentStart | kTagStart | kEndOfInput;
        Token token = Next(kinds);
        switch (token.kind) {
            case kEndOfInput:
                // Input that ends while elements are still open keeps the tree built so far.
                return Outcome::kTree;
            case kPiStart:
                if (!SkipProcessingInstruction()) {
                    return Outcome::kNoTree;
                }
                break;
            case kCommentStart:
                if (!SkipUntil("-->")) {
                    return Outcome::kTree;  // the input ended inside the comment
                }
                break;
            case kCdataStart: {
                std::string text;
                if (!CollectUntil("]]>", text)) {
                    // CollectUntil fails for two reasons, told apart by length: only the size
                    // limit leaves more than kMaxTokenBytes in `text`. Plain end of input keeps
                    // the tree but drops the unfinished section.
                    return text.size() > kMaxTokenBytes ? Outcome::kNoTree : Outcome::kTree;
                }
                if (!text.empty()) {
                    // CDATA keeps its white space and its '&' sequences as written; only malformed
                    // UTF-8 is replaced.
                    AddText(current_, Utf8::Sanitize(text));
                }
                break;
            }
            case kCharData: {
                std::string_view text = token.text;
                // Next has already skipped leading white space. Trimming comes before decoding, so
                // a space written as "&#32;" survives at the end.
                while (!text.empty() && IsWhiteSpace(static_cast<unsigned char>(text.back()))) {
                    text.remove_suffix(1);
                }
                if (!text.empty()) {
                    AddText(current_, TakeText(text));
                }
                break;
            }
            case kTagStart:
                if (ParseStartTag(current_, finished) == Outcome::kNoTree) {
                    return Outcome::kNoTree;
                }
                break;
            case kEndTagStart:
                if (ParseEndTag(finished) == Outcome::kNoTree) {
                    return Outcome::kNoTree;
                }
                break;
            default:
                return Outcome::kNoTree;
        }
    }
    return Outcome::kTree;
}

// Called after the "<" has been consumed. The element becomes current_ only at '>', so an empty
// tag never changes the depth.
XMLTokens::Outcome XMLTokens::ParseStartTag(XMLElement* parent, bool& finished)
{
    // depth_ counts the open elements: with 256 open, one more start tag is refused, even an empty
    // one.
    if (depth_ >= kMaxDepth) {
        return Outcome::kNoTree;
    }
    const Token name = Next(kName);
    if (name.kind != kName) {
        return Outcome::kNoTree;
    }
    XMLElement* element = NewElement(parent, name.text);
    if (!OnElementStart(element)) {
        finished = true;
        return Outcome::kTree;
    }
    XMLAttribute* attribute = nullptr;  // the attribute that a '=' may give a value
    for (;;) {
        // A '=' is legal only directly after an attribute name, so `a="x"="y"` is an error, while
        // a name without '=' keeps its empty value.
        Token token = Next(kName | kEmptyTagEnd | kTagEnd | (attribute ? kEquals : 0u));
        switch (token.kind) {
            case kName:
                attribute = NewAttribute(element, token.text);
                break;
            case kEquals: {
                const Token value = Next(kQuoted);
                if (value.kind != kQuoted) {
                    return Outcome::kNoTree;
                }
                // Appending leaves in place any text that an overriding NewAttribute has already
                // put in the value.
                attribute->value += TakeText(value.text);
                attribute = nullptr;
                break;
            }
            case kTagEnd:
                if (!OnStartTagEnd(element)) {
                    finished = true;
                    return Outcome::kTree;
                }
                current_ = element;
                ++depth_;
                return Outcome::kTree;
            case kEmptyTagEnd:
                // The hooks run in order, and the second is skipped when the first returns false.
                // An empty tag without a parent is the whole root, so the document is complete.
                finished = !OnStartTagEnd(element) || !OnElementEnd(element) || parent == nullptr;
                return Outcome::kTree;
            default:
                return Outcome::kNoTree;
        }
    }
}

// current_ is not null here, since ParseDocument accepts "</" only inside an open element. The
// name must match the innermost one, so crossed tags such as `<a><b></a>` give no tree.
XMLTokens::Outcome XMLTokens::ParseEndTag(bool& finished)
{
    const Token name = Next(kName);
    if (name.kind != kName || !AsciiCase::Equal(name.text, current_->name) ||
        Next(kTagEnd).kind != kTagEnd) {
        return Outcome::kNoTree;
    }
    XMLElement* closed = current_;
    if (!OnElementEnd(closed)) {
        finished = true;
        return Outcome::kTree;
    }
    --depth_;
    current_ = closed->parent;
    finished = current_ == nullptr;  // the root is closed: the rest of the input is not read
    return Outcome::kTree;
}

// Accepts a target name followed by names, each with an optional quoted value. In `<?xml
// version="1.0"?>`, "version" allows the '=', and the value withdraws that permission until
// another name comes. Other content makes the parse fail.
bool XMLTokens::SkipProcessingInstruction()
{
    if (Next(kName).kind != kName) {
        return false;
    }
    bool afterName = false;
    for (;;) {
        const Token token = Next(kName | kPiEnd | (afterName ? kEquals : 0u));
        if (token.kind == kPiEnd) {
            return true;
        }
        if (token.kind == kName) {
            afterName = true;
        } else if (token.kind == kEquals && Next(kQuoted).kind == kQuoted) {
            afterName = false;
        } else {
            return false;
        }
    }
}

bool XMLTokens::SkipUntil(std::string_view end)
{
    // Moves one byte at a time so that overlapping starts are found: in "--->" the first dash is
    // skipped and the rest matches. Nothing is stored, so no length limit applies.
    while (!Matches(end)) {
        if (Peek(0) < 0) {
            return false;
        }
        Consume(1);
    }
    Consume(end.size());
    return true;
}

bool XMLTokens::CollectUntil(std::string_view end, std::string& text)
{
    while (!Matches(end)) {
        const int c = Peek(0);
        if (c < 0) {
            return false;
        }
        text.push_back(static_cast<char>(c));
        Consume(1);
        // Checked after the byte is added, so a refusal leaves `text` one byte over the limit,
        // which the caller relies on.
        if (text.size() > kMaxTokenBytes) {
            return false;
        }
    }
    Consume(end.size());
    return true;
}

// Goes through the virtual construction operations, so an override sees text children as well, but
// the three hooks are not called for them.
void XMLTokens::AddText(XMLElement* parent, std::string text)
{
    XMLElement* textChild = NewElement(parent, "");
    NewAttribute(textChild, "")->value = std::move(text);
}

// Reads one token of a kind in `kinds`, or gives kError. White space is skipped before each token,
// so "< a >" reads like "<a>".
XMLTokens::Token XMLTokens::Next(unsigned kinds)
{
    while (IsWhiteSpace(Peek(0))) {
        Consume(1);
    }
    const int first = Peek(0);
    if (first < 0) {
        return {(kinds & kEndOfInput) ? kEndOfInput : kError, {}};
    }
    // Fixed texts, longest first among those that share a beginning.
    static constexpr std::array<std::pair<std::string_view, Kind>, 9> kFixed = {{
        {"<![CDATA[", kCdataStart},
        {"<!--", kCommentStart},
        {"<?", kPiStart},
        {"</", kEndTagStart},
        {"/>", kEmptyTagEnd},
        {"?>", kPiEnd},
        {"<", kTagStart},
        {">", kTagEnd},
        {"=", kEquals},
    }};
    for (const auto& [text, kind] : kFixed) {
        // Kinds that were not asked for are passed over, so '>' and '=' in ordinary text are not
        // taken as tokens there.
        if ((kinds & kind) && Matches(text)) {
            Consume(text.size());
            return {kind, {}};
        }
    }
    Token token;
    if ((kinds & kName) && (IsLetter(first) || first == '_')) {
        bool colonSeen = false;
        // ASCII letters, digits, '_', '-' and one colon: "a:b:c" stops before the second colon. A
        // dot is not a name character, which leaves it free as the separator in FindPath.
        for (int c = first;
             IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || (c == ':' && !colonSeen);
             c = Peek(0)) {
            colonSeen = colonSeen || c == ':';
            token.text.push_back(static_cast<char>(c));
            Consume(1);
            if (token.text.size() > kMaxTokenBytes) {
                return {};
            }
        }
        token.kind = kName;
    } else if ((kinds & kQuoted) && (first == '"' || first == '\'')) {
        Consume(1);
        // Only the opening kind of quote ends the value, so the other kind may appear inside. End
        // of input also differs from `first` and must be caught in the loop.
        for (int c = Peek(0); c != first; c = Peek(0)) {
            if (c < 0 || token.text.size() >= kMaxTokenBytes) {
                return {};
            }
            token.text.push_back(static_cast<char>(c));
            Consume(1);
        }
        Consume(1);
        token.kind = kQuoted;
    } else if ((kinds & kCharData) && first != '<') {
        // Runs to the next '<' and keeps inner white space; end of input completes the token
        // instead of failing it.
        for (int c = first; c >= 0 && c != '<'; c = Peek(0)) {
            if (token.text.size() >= kMaxTokenBytes) {
                return {};
            }
            token.text.push_back(static_cast<char>(c));
            Consume(1);
        }
        token.kind = kCharData;
    }
    return token;
}

// Consumes nothing, so a failed match can be followed by a test for another text. The -1 at the
// end of input equals no byte value.
bool XMLTokens::Matches(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Peek(i) != static_cast<unsigned char>(text[i])) {
            return false;
        }
    }
    return true;
}

int XMLTokens::Peek(std::size_t offset)
{
    // Reads from the source only as far as `offset` needs; bytes already buffered are served
    // again.
    while (lookahead_.size() - lookaheadStart_ <= offset) {
        const int c = ReadSourceByte();
        if (c < 0) {
            return -1;
        }
        lookahead_.push_back(static_cast<char>(c));
    }
    // The cast keeps bytes from 0x80 up positive, so 0xFF is not confused with the -1 for end of
    // input.
    return static_cast<unsigned char>(lookahead_[lookaheadStart_ + offset]);
}

// `count` must not exceed what has been peeked: bytes not yet in the buffer would not be skipped.
// Callers peek or match first.
void XMLTokens::Consume(std::size_t count)
{
    lookaheadStart_ += count;
    if (lookaheadStart_ >= lookahead_.size()) {
        lookahead_.clear();
        lookaheadStart_ = 0;
    } else if (lookaheadStart_ >= 4096) {
        lookahead_.erase(0, lookaheadStart_);  // keeps the look-ahead small in long scans
        lookaheadStart_ = 0;
    }
}

int XMLTokens::ReadSourceByte()
{
    if (sourceEnded_) {
        return -1;
    }
    // For a file, text_ is a view of chunk_ and is renewed once it is used up; memory text has no
    // file_ and simply ends. A short read is still used in full, and only an empty one ends the
    // input.
    if (textPosition_ >= text_.size() && file_) {
        chunk_.resize(64 * 1024);
        const std::size_t got = std::fread(chunk_.data(), 1, chunk_.size(), file_);
        text_ = std::string_view(chunk_.data(), got);
        textPosition_ = 0;
    }
    if (textPosition_ >= text_.size() || text_[textPosition_] == '\0') {
        sourceEnded_ = true;  // a zero byte counts as the end of the input
        return -1;
    }
    return static_cast<unsigned char>(text_[textPosition_++]);
}

// The parent, or root_ for the first element, owns the result; the returned pointer only refers to
// it. root_ is private, so an override can set the root only by calling this version.
XMLElement* XMLTokens::NewElement(XMLElement* parent, const std::string& name)
{
    auto element = std::make_unique<XMLElement>(name);
    if (parent) {
        return parent->AppendChild(std::move(element));
    }
    root_ = std::move(element);
    return root_.get();
}

XMLAttribute* XMLTokens::NewAttribute(XMLElement* element, const std::string& name)
{
    return element->AddAttribute(name);
}

// The default hooks let the parse continue.
bool XMLTokens::OnElementStart(XMLElement*)
{
    return true;
}

bool XMLTokens::OnStartTagEnd(XMLElement*)
{
    return true;
}

bool XMLTokens::OnElementEnd(XMLElement*)
{
    return true;
}

// Takes the first match at each step and does not go back: for "a.b", a second "a" is not tried
// when the first has no "b". A null element or a missing step gives null.
const XMLElement* XMLTokens::FindPath(const XMLElement* element, std::string_view path)
{
    if (path.empty()) {
        return element;
    }
    while (element) {
        const std::size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        const XMLElement* child = element->firstChild;
        while (child && !AsciiCase::Equal(child->name, part)) {
            child = child->nextSibling;
        }
        element = child;
        if (dot == std::string_view::npos) {
            break;
        }
        // Drops the step and its dot, so "a.b" continues with "b".
        path.remove_prefix(dot + 1);
    }
    return element;
}

const XMLElement* XMLTokens::NextNamed(const XMLElement* element)
{
    if (!element) {
        return nullptr;
    }
    const XMLElement* sibling = element->nextSibling;
    while (sibling && !AsciiCase::Equal(sibling->name, element->name)) {
        sibling = sibling->nextSibling;
    }
    return sibling;
}

// A null element, a missing attribute and an empty value all give the same empty result. An empty
// `name` reads the text of a text child.
std::string XMLTokens::GetAttribute(const XMLElement* element, std::string_view name)
{
    for (const XMLAttribute* a = element ? element->firstAttribute : nullptr; a; a = a->next) {
        if (AsciiCase::Equal(a->name, name)) {
            return a->value;
        }
    }
    return {};
}
