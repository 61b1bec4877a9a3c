/*
 * Checks how TextLineReader splits a file into lines and where it stands afterwards. ReadAll
 * collects lines until the end or the first one over the limit; both tests compare that list, and
 * the position once the whole file is read. One test uses short contents for the line-end cases,
 * the other a large file for the buffer's refills.
 */
#include <gtest/gtest.h>

#include "Files/InputFile.h"
#include "Files/TextLineReader.h"
#include "TestFiles.h"

namespace {

using Result = TextLineReader::Result;

// Reads the whole file; "!" stands for a line that was too long.
std::vector<std::string> ReadAll(const std::string& path, size_t maxLine,
                                 uint64_t* position = nullptr)
{
    InputFile file;
    EXPECT_TRUE(file.Open(path));
    TextLineReader reader(file, maxLine);
    std::vector<std::string> lines;
    std::string_view line;
    for (;;) {
        const Result result = reader.ReadLine(line);
        if (result == Result::End) {
            break;
        }
        // Reading stops here, so the marker comes last and LineEnds can look for it there.
        if (result == Result::TooLong) {
            lines.push_back("!");
            break;
        }
        EXPECT_EQ(result, Result::Line);
        // Makes a copy, since the view does not own its characters.
        lines.emplace_back(line);
    }
    if (position) {
        *position = reader.Position();
    }
    return lines;
}

}  // namespace

TEST(TextLineReader, LineEnds)
{
    TempDir dir;
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    // With a limit of 4, abcd passes even before \r\n, as the line end does not count. A \r
    // without \n stays in the line.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"abcd\n", {"abcd"}},
        {"abcd\r\n", {"abcd"}},
        {"abcde\n", {"!"}},
        {"abcde", {"!"}},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File("t.txt"), c.content);
        uint64_t position = 0;
        EXPECT_EQ(ReadAll(dir.File("t.txt"), 4, &position), c.lines) << c.content;
        if (c.lines.empty() || c.lines.back() != "!") {
            EXPECT_EQ(position, c.content.size()) << c.content;
        }
    }
}

TEST(TextLineReader, LinesAcrossBufferRefills)
{
    TempDir dir;
    // Over 2 MiB of lines of varying length, so lines straddle the buffer's refills.
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; content.size() < 2'500'000; ++i) {
        // Lengths run from 0 to 96, below the limit of 100: i = 100 gives www and \n.
        expected.push_back(
            std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)));
        content += expected.back() + (i % 3 ? "\n" : "\r\n");
    }
    WriteFile(dir.File("big.txt"), content);
    uint64_t position = 0;
    EXPECT_EQ(ReadAll(dir.File("big.txt"), 100, &position), expected);
    EXPECT_EQ(position, content.size());
}
