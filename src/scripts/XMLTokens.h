#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "scripts/XMLElement.h"

// Reader of a practical subset of XML 1.0 into a tree of elements, attributes and text
// children: no schema, no validation, names compared without regard to case. Any syntax
// error gives no tree at all. A reader with other behaviour derives from this class and
// overrides the two construction operations or the three hooks; a hook that returns false
// ends the parse at once with the tree built so far.
class XMLTokens {
public:
    // Hostile input ends in "no tree" instead of exhausting memory or the stack.
    static constexpr int kMaxDepth = 256;
    static constexpr std::size_t kMaxTokenBytes = std::size_t{1} << 20;

    virtual ~XMLTokens() = default;

    // The root of the file's tree, or none when the file cannot be opened or holds a syntax
    // error.
    std::unique_ptr<XMLElement> ParseFile(const std::string& path);
    // The same for text already in memory.
    std::unique_ptr<XMLElement> ParseText(std::string_view text);

    // The element reached from `element` by a dotted path of child names (without regard to
    // case; each step takes the first such child); `element` itself for an empty path.
    static const XMLElement* FindPath(const XMLElement* element, std::string_view path);
    // The next later sibling with this element's name (without regard to case).
    static const XMLElement* NextNamed(const XMLElement* element);
    // The value of the attribute `name` (without regard to case), or an empty text.
    static std::string GetAttribute(const XMLElement* element, std::string_view name);

protected:
    // Makes an element and appends it to `parent`'s children (the root has no parent).
    virtual XMLElement* NewElement(XMLElement* parent, const std::string& name);
    // Makes an attribute with an empty value at the end of `element`'s attributes,
    // replacing one of the same name.
    virtual XMLAttribute* NewAttribute(XMLElement* element, const std::string& name);

    // After an element has been made.
    virtual bool OnElementStart(XMLElement* element);
    // At the '>' or '/>' that ends a start tag.
    virtual bool OnStartTagEnd(XMLElement* element);
    // When an element is closed, by '/>' or by its end tag.
    virtual bool OnElementEnd(XMLElement* element);

private:
    enum Kind : unsigned {
        kError = 0,
        kPiStart = 1u << 0,
        kEndTagStart = 1u << 1,
        kCommentStart = 1u << 2,
        kTagStart = 1u << 3,
        kEmptyTagEnd = 1u << 4,
        kTagEnd = 1u << 5,
        kPiEnd = 1u << 6,
        kCdataStart = 1u << 7,
        kEquals = 1u << 8,
        kName = 1u << 9,
        kQuoted = 1u << 10,
        kCharData = 1u << 11,
        kEndOfInput = 1u << 12,
    };
    struct Token {
        Kind kind = kError;
        std::string text;
    };
    enum class Outcome { kTree, kNoTree };

    std::unique_ptr<XMLElement> Parse();
    Outcome ParseDocument();
    Outcome ParseStartTag(XMLElement* parent, bool& finished);
    Outcome ParseEndTag(bool& finished);
    bool SkipProcessingInstruction();
    bool SkipUntil(std::string_view end);
    bool CollectUntil(std::string_view end, std::string& text);
    void AddText(XMLElement* parent, std::string text);

    Token Next(unsigned kinds);
    bool Matches(std::string_view text);
    int Peek(std::size_t offset);
    void Consume(std::size_t count);
    int ReadSourceByte();

    std::unique_ptr<XMLElement> root_;
    XMLElement* current_ = nullptr;
    int depth_ = 0;

    std::FILE* file_ = nullptr;
    std::string_view text_;
    std::size_t textPosition_ = 0;
    std::string chunk_;
    bool sourceEnded_ = false;
    std::string lookahead_;  // bytes read from the source but not yet consumed
    std::size_t lookaheadStart_ = 0;
};
