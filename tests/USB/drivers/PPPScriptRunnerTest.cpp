/*
 * Runs small pieces of script markup through PPPScriptRunner against a scripted board that keeps
 * every packet it receives. A test sets up the scripts, the chip's memory layout and the image,
 * then Run() splits the image into a new WriteContext and processes one section: 0 erase, 1
 * program, 2 configuration, 3 data. The results are read from the board's packets, either as
 * transfers or, through Loaded(), as words at their addresses. Packets and host events pile up
 * over several runs until a test clears them.
 */
#include <gtest/gtest.h>

#include <map>

#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "USB/ScriptedProgrammerBoard.h"
#include "USB/drivers/PPPScriptRunner.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteContext.h"
#include "UserProgram.h"
#include "scripts/QnExpanderStd.h"
#include "sim/bus/SimulatedBus.h"

namespace {

using namespace ProgrammerBoard;

// `count` bytes that differ from address to address.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The sum wraps at 256. As 7 is odd, 256 bytes in a row are all different, so a byte
        // written to the wrong place within a block shows.
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Runs sections of scripts for a chip "T" against a scripted board.
class PPPScriptRunnerTest : public ::testing::Test {
protected:
    PPPScriptRunnerTest()
    {
        chip.chipName = "T";
        image.blockSize = 256;
    }

    void Scripts(const std::string& markup)
    {
        // The second text is the chip list. It maps each section of chip T to the one-letter name
        // which the script or scheme in the markup has to carry.
        folder.Scripts(markup, "[T]\nerase=e\nprog=p\nconfig=c\ndata=d\n");
    }
    // Runs `section` with the image split for the chip (no image when `withImage` is false).
    void Run(int section, bool withImage = true)
    {
        // A new context for each run, so no position or split block is left from the one before.
        // Without an image it stays unsplit, which is what commands S and W must refuse.
        WriteContext context;
        if (withImage) {
            context.Split(image, chip, chip.chipName.starts_with("18F"));
        }
        PPPScriptRunner(driver, chip, context, &host).ProcessScript(section);
    }
    void Put(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
    {
        image.WriteBytes(bytes.data(), bytes.size(), address);
    }
    // A 14-bit family chip with program memory below 0x4000, configuration at 0x400E and
    // EEPROM at 0x4200.
    void Pic16(int configWords = 1)
    {
        // Image addresses count bytes and the chip counts words: 0x400E is configuration word
        // 0x2007, and the EEPROM at 0x4200 starts at word 0x2100.
        chip.programSize = 0x4000;
        chip.configStart = 0x400E;
        chip.configSize = static_cast<std::uint8_t>(configWords);
        chip.eepromStart = 0x4200;
        chip.eepromSize = 0x200;
    }
    void Pic18()
    {
        // The new name starts with 18F, which changes how Run() splits the image, and it needs its
        // own section in the chip list.
        chip.chipName = "18FT";
        chip.programSize = 0x8000;
        chip.configStart = 0x300000;
        chip.configSize = 7;
        chip.eepromStart = 0xF00000;
        chip.eepromSize = 0x100;
        chip.extraAreaStart = 0x200000;
        // Installs markup_ here, so a test must set markup_ before it calls Pic18().
        folder.Scripts(markup_, "[18FT]\nerase=e\nprog=p\nconfig=c\ndata=d\n");
    }
    // Word address -> value of every word loaded with load-data (kind 1, code 2), following the
    // chip's address counter through load-configuration and increments.
    std::map<int, int> Loaded() const
    {
        std::map<int, int> words;
        int address = 0;
        // The address starts at 0, goes up by one with each increment and jumps to 0x2000 on
        // load-configuration. Load-configuration followed by seven increments thus puts the next
        // loaded word at 0x2007. If an address is loaded twice, the later value stays.
        for (const auto& p : board.packets) {
            if (p[0] != Icsp) {
                continue;
            }
            if (p[2] == 0 && p[3] == 6) {
                ++address;
            } else if (p[2] == 1 && p[3] == 0) {
                address = 0x2000;
            } else if (p[2] == 1 && p[3] == 2) {
                // The data word travels low byte first.
                words[address] = p[5] | (p[6] << 8);
            }
        }
        return words;
    }

    ScriptFolder folder;
    // Members are built in the order of declaration: the board must stand before the driver and
    // the progress sink before the image, as each is passed to the one after it.
    ScriptedProgrammerBoard board;
    ScriptedPPPDriver driver{board};
    RecordingHost host;
    ParseCsvFile chip;
    NullProgressSink progress;
    UserProgram image{progress};
    // Script text for the 18F tests, used by Pic18().
    std::string markup_;
};

TEST_F(PPPScriptRunnerTest, NumbersOfScriptLines)
{
    QnExpanderStd expander;
    expander.Define("addr", "2748");
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"0X1F", 31}, {"0x1f", 31}, {"12ab", 12}, {"abc", 0},
                 {"", 0},      {"$(addr)", 2748}, {"0x", 0}, {"4294967295", 4294967295u}};
    // With the last argument false, text without a number counts as 0, and reading stops at the
    // first character that isn't a digit: 12ab gives 12. $(addr) is replaced by its defined value
    // before it is read.
    for (const auto& c : cases) {
        EXPECT_EQ(PPPScriptRunner::GetIntFromScriptLine(c.text, expander, false), c.value)
            << c.text;
    }
    // With the last argument true, a missing number is a failure. An undefined name such as
    // $(none) is treated like empty text.
    ExpectFailure(41, "PPPScriptRunner::GetIntFromScriptLine",
                  [&] { PPPScriptRunner::GetIntFromScriptLine("", expander, true); });
    ExpectFailure(41, "PPPScriptRunner::GetIntFromScriptLine",
                  [&] { PPPScriptRunner::GetIntFromScriptLine("$(none)", expander, true); });
}

TEST_F(PPPScriptRunnerTest, SchemeValuesBecomeBytesOfTheSectionSlot)
{
    Scripts(R"X(<scheme name="p"><cmd value="$(qn_cmd_delay_10ms)"/><cmd value="0x15"/>
               <cmd value="21"/><cmd value="300"/><cmd value="$(QNCMD16F_LOAD)"/></scheme>
               <scheme name="c"><cmd value="1"/></scheme>)X");
    Run(1);
    // The five values end the packet. 0x15 and 21 are the same byte, and 300 (0x12C) is cut to its
    // low byte 2C.
    EXPECT_EQ(board.Sent(UploadScheme), std::vector<std::string>{"1005010000141515" "2c01"});
    // The configuration section never uploads a scheme.
    board.packets.clear();
    Run(2);
    EXPECT_EQ(board.Count(UploadScheme), 0);

    Scripts(R"X(<scheme name="p"><cmd value="1"/><cmd value=""/></scheme>)X");
    board.packets.clear();
    ExpectFailure(41, "PPPScriptRunner::GetIntFromScriptLine", [&] { Run(1); });
    // The first value was good, and still nothing was sent: the whole scheme is built before it is
    // uploaded.
    EXPECT_TRUE(board.packets.empty());

    // Sixty values are more than a scheme can take. The append fails, so the board never gets a
    // shortened scheme.
    std::string longScheme;
    for (int i = 0; i < 60; ++i) {
        longScheme += "<cmd value=\"9\"/>";
    }
    Scripts("<scheme name=\"p\">" + longScheme + "</scheme>");
    ExpectFailure(41, "USBPPPDriver::AppendSchemeByte", [&] { Run(1); });
    EXPECT_TRUE(board.packets.empty());
}

// Three different gaps: no script files at all gives 36, while a chip that isn't in the list and a
// listed chip without an entry for the section both give 30.
TEST_F(PPPScriptRunnerTest, MissingFilesAndNames)
{
    ExpectFailure(36, "PPPScriptRunner::ProcessScript", [&] { Run(0); });
    Scripts("<script name=\"e\"/>");
    chip.chipName = "Other";
    ExpectFailure(30, "PPPScriptRunner::GetScriptName", [&] { Run(0); });
    chip.chipName = "T";
    folder.Scripts("<script name=\"e\"/>", "[T]\nprog=p\n");
    ExpectFailure(30, "PPPScriptRunner::GetScriptName", [&] { Run(0); });
}

TEST_F(PPPScriptRunnerTest, LoopsRunUntilTheEndOfLoopFlag)
{
    // Reads words 0x2001, 0x2002, 0x2003 and leaves the loop at the first 0; "loop" and "L"
    // are the same command; comments and labels do nothing.
    board.pic16Words = {{0x2001, 1}, {0x2002, 2}, {0x2003, 0}};
    for (const char* loop : {"L", "loop", "l"}) {
        board.packets.clear();
        Scripts(std::string(R"X(<script name="e"><cmd name="C" a0="0x0C0" a1="0x3FFF"/>
                 <cmd name="label" a0="start"/><cmd name="# note"/><cmd name=";"/><cmd/>
                 text is a comment too
                 <cmd name=")X") +
                loop + R"X("><cmd name="C" a0="0x046"/><cmd name="C" a0="0x084"/>
                 <cmd name="Z" a0="0xFFFF"/></cmd><cmd name="C" a0="5" a1="7"/></script>)X");
        Run(0);
        // Transfers are written as kind, code and data word. The reads return 1, 2 and 0, so there
        // are three pairs of increment and read before Z ends the loop, and then the command after
        // the loop still runs.
        const std::vector<std::string> expected = {"1 0 3fff", "0 6 0000", "2 4 0000",
                                                   "0 6 0000", "2 4 0000", "0 6 0000",
                                                   "2 4 0000", "9 5 0007"};
        EXPECT_EQ(board.Transfers(), expected) << loop;
    }
}

TEST_F(PPPScriptRunnerTest, LoopEdgeCases)
{
    const struct {
        const char* body;
        std::vector<std::string> transfers;
    } cases[] = {
        // A loop without children ends the script.
        {R"X(<cmd name="C" a0="5" a1="1"/><cmd name="L"/><cmd name="C" a0="5" a1="2"/>)X",
         {"9 5 0001"}},
        // Ending a loop that is the last child of a loop ends the whole run.
        {R"X(<cmd name="L"><cmd name="C" a0="5" a1="1"/><cmd name="L"><cmd name="Z" a0="1"/>
            </cmd></cmd><cmd name="C" a0="5" a1="3"/>)X",
         {"9 5 0001"}},
        // A loop left at the top level continues after it.
        {R"X(<cmd name="L"><cmd name="C" a0="5" a1="1"/><cmd name="Z" a0="1"/></cmd>
            <cmd name="C" a0="5" a1="3"/>)X",
         {"9 5 0001", "9 5 0003"}},
        // A label is a comment whatever its a0.
        {R"X(<cmd name="LABEL" a0="$(word)"/><cmd name="C" a0="5" a1="$(delay)"/>)X",
         {"9 5 000a"}},
    };
    for (const auto& c : cases) {
        board.packets.clear();
        Scripts(std::string("<script name=\"e\">") + c.body + "</script>");
        Run(0);
        EXPECT_EQ(board.Transfers(), c.transfers) << c.body;
    }
}

TEST_F(PPPScriptRunnerTest, BadScriptsFailBeforeOrWhereTheyGoWrong)
{
    // A label without a0 fails before any command runs.
    Scripts(R"X(<script name="e"><cmd name="C" a0="5"/><cmd name="L"><cmd name="label"/>
               </cmd></script>)X");
    ExpectFailure(41, "PPPScriptRunner::GetIntFromScriptLine", [&] { Run(0); });
    // The valid C command comes before the faulty label and still wasn't sent, so labels are
    // checked ahead of the run, even those inside a loop.
    EXPECT_TRUE(board.packets.empty());

    Scripts(R"X(<script name="e"><cmd name="Q" a0="5"/></script>)X");
    ExpectFailure(41, "PPPScriptRunner::InterpretScript", [&] { Run(0); });
    Scripts(R"X(<script name="e"><cmd name="C"/></script>)X");
    ExpectFailure(41, "PPPScriptRunner::GetIntFromScriptLine", [&] { Run(0); });
    // Other tests here use the steps 0 and 2. Odd and negative steps are refused before the script
    // starts.
    for (const char* step : {"5", "-1"}) {
        Scripts(std::string("<script name=\"p\" loopstep=\"") + step + "\"/>");
        ExpectFailure(41, "PPPScriptRunner::ProcessScript", [&] { Run(1); });
    }
    // S and W need the image of a write.
    for (const char* command : {"S", "W"}) {
        Scripts(std::string("<script name=\"e\"><cmd name=\"") + command + "\" a0=\"2\"/></script>");
        ExpectFailure(2, "PPPScriptRunner::InterpretScript", [&] { Run(0, false); });
    }
    // The packets were never cleared in this test, so this covers all the failures above: none of
    // them sent anything.
    EXPECT_TRUE(board.packets.empty());
}

// The word read before the loop is 1, and nothing inside the loop reads again, so Z can never end
// it. The runner has to give up by itself with failure 41 instead of hanging.
TEST_F(PPPScriptRunnerTest, EndlessLoopIsStopped)
{
    board.pic16Words = {{0x2000, 1}};
    Scripts(R"X(<script name="e"><cmd name="C" a0="0x0C0"/><cmd name="C" a0="0x084"/>
               <cmd name="L"><cmd name="Z" a0="0xFFFF"/></cmd></script>)X");
    ExpectFailure(41, "PPPScriptRunner::InterpretScript", [&] { Run(0); });
}

TEST_F(PPPScriptRunnerTest, LoopstepZeroRunsOnceWithWordZero)
{
    Pic16();
    Put(0, std::vector<std::uint8_t>(256, 0x12));
    Scripts(R"X(<script name="p" loopstep="0"><cmd name="C" a0="5" a1="$(word)"/></script>)X");
    // The image has data, but with step 0 there is no walk over it: one pass, and $(word) is 0 and
    // not 0x1212.
    Run(1);
    EXPECT_EQ(board.Transfers(), std::vector<std::string>{"9 5 0000"});
}

TEST_F(PPPScriptRunnerTest, BlockModeWritesBlankPacketsAcrossAGap)
{
    Pic16();
    Put(0x000, std::vector<std::uint8_t>(256, 0xFF));
    Put(0x200, std::vector<std::uint8_t>(256, 0xAB));
    Scripts(R"X(<scheme name="p"><cmd value="9"/></scheme><script name="p" loopstep="2"/>)X");
    Run(1);
    const auto writes = board.Sent(WriteFlash);
    // A block of 256 bytes takes 8 packets of 32. The two filled blocks and the empty one at 0x100
    // between them give 24.
    ASSERT_EQ(writes.size(), 24u);
    std::string first;
    std::string blank;
    std::string second;
    for (int i = 0; i < 16; ++i) {
        // The high byte of a word is masked with 0x3F: FF becomes 3f and, in the second block, AB
        // becomes 2b.
        first += "ff3f";  // odd bytes keep 14 bits
        blank += "ff3f";
        second += "ab2b";
    }
    EXPECT_EQ(writes[0], "0220000000" + first);
    // Packet 8 is the first one for the gap. The packets compared here all begin with the same
    // five bytes, whichever block they belong to, so the blank ones are needed to keep the block
    // at 0x200 in its place.
    EXPECT_EQ(writes[8], "0220000000" + blank);
    EXPECT_EQ(writes[16], "0220000000" + second);
    EXPECT_EQ(board.Count(UploadScheme), 1);
    EXPECT_TRUE(board.Transfers().empty());
}

TEST_F(PPPScriptRunnerTest, WordModeWritesEveryBlockAtItsAddressAcrossGaps)
{
    Pic16();
    Put(0x000, Bytes(256, 1));
    Put(0x400, Bytes(256, 9));
    Scripts(R"X(<script name="p" loopstep="2"><cmd name="C" a0="0x0C2" a1="$(word)"/></script>)X");
    Run(1);
    const std::map<int, int> loaded = Loaded();
    // 128 words from each block. Loaded() follows the increments, so the gap is crossed by
    // counting up without loading anything there.
    ASSERT_EQ(loaded.size(), 256u);
    std::vector<std::uint8_t> bytes(4);
    for (const auto& [wordAddress, value] : loaded) {
        // Two bytes per word address, so word 0x200 is image byte 0x400. The value must match in
        // full: in word mode the high byte isn't cut to 14 bits.
        image.ReadBytes(static_cast<std::uint32_t>(wordAddress * 2), bytes.data(), 2);
        ASSERT_EQ(value, bytes[0] | (bytes[1] << 8)) << wordAddress;
        ASSERT_TRUE(wordAddress < 0x80 || (wordAddress >= 0x200 && wordAddress < 0x280))
            << wordAddress;
    }
}

TEST_F(PPPScriptRunnerTest, ConfigurationWalkRunsOncePerWord)
{
    Pic16(2);
    Put(0x400E, {0x34, 0x12, 0x78, 0x16});
    Scripts(R"X(<script name="c" loopstep="2"><cmd name="C" a0="0x0C2" a1="$(word)"/></script>)X");
    Run(2);
    // The script itself holds just the load command. The runner adds load-configuration, seven
    // increments from 0x2000 to 0x2007, and one more increment after each word.
    const std::vector<std::string> expected = {
        "1 0 3fff", "0 6 0000", "0 6 0000", "0 6 0000", "0 6 0000", "0 6 0000",
        "0 6 0000", "0 6 0000", "1 2 1234", "0 6 0000", "1 2 1678", "0 6 0000"};
    EXPECT_EQ(board.Transfers(), expected);
    EXPECT_EQ((Loaded()), (std::map<int, int>{{0x2007, 0x1234}, {0x2008, 0x1678}}));
}

TEST_F(PPPScriptRunnerTest, ConfigurationWalkWritesTheIdWordsTheImageHolds)
{
    // __IDLOCS words 0 and 2 (image 0x4000 and 0x4004) and the configuration word: the walk
    // writes those three and steps over the blank ID words 1 and 3.
    Pic16();
    Put(0x4000, {0x01, 0x00, 0xFF, 0xFF, 0x0A, 0x00, 0xFF, 0xFF});
    Put(0x400E, {0x72, 0x3F});
    Scripts(R"X(<script name="c" loopstep="2"><cmd name="C" a0="0x0C2" a1="$(word)"/></script>)X");
    WarningList.clear();
    Run(2);
    // Words 0x2001 and 0x2003 are absent from the map, so the blank ID words are passed with an
    // increment and not loaded as 0x3FFF or 0xFFFF.
    EXPECT_EQ((Loaded()), (std::map<int, int>{{0x2000, 0x0001}, {0x2002, 0x000A}, {0x2007, 0x3F72}}));
    EXPECT_TRUE(WarningList.empty());

    // A configuration script that does not walk configuration memory cannot reach them: they are
    // listed as not written.
    board.packets.clear();
    Scripts(R"X(<script name="c"><cmd name="C" a0="0x0C2" a1="0x3F72"/></script>)X");
    Run(2);
    ASSERT_EQ(WarningList.size(), 1u);
    // The range ends at 0x4005, the last byte of ID word 2. The blank word 1 lies inside it, the
    // blank word 3 after it is left out.
    EXPECT_EQ(WarningList[0].text,
              "Data at [004000]-[004005] not written: the T's ID locations are not written");
    WarningList.clear();
}

TEST_F(PPPScriptRunnerTest, DelaysOfADataFileAreBounded)
{
    // A bus on virtual time, so that the waits below take none.
    struct VirtualTime {
        std::shared_ptr<DeviceBus> previous =
            InstallDeviceBus(std::make_shared<SimulatedBus>(SimulatedBusOptions{}));
        // Puts the former bus back on every way out of the test, including an early return, so
        // that later tests don't run on virtual time.
        ~VirtualTime() { InstallDeviceBus(previous); }
    } virtualTime;
    const struct {
        const char* body;
        const char* detail;
    } cases[] = {
        {R"X(<cmd name="D" a0="4294967295"/>)X", "a delay of 4294967295 ms is longer than the 1000 ms"},
        {R"X(<cmd name="D" a0="1001"/>)X", "a delay of 1001 ms is longer than the 1000 ms"},
        // Every delay within bounds, but a loop of them without end: 60 s in all at most.
        {R"X(<cmd name="L"><cmd name="D" a0="1000"/></cmd>)X", "its delays add up to more than 60000 ms"},
    };
    for (const auto& c : cases) {
        host.events.clear();
        Scripts(std::string("<script name=\"e\">") + c.body + "</script>");
        const CorvaneException failure = FailureOf([&] { Run(0); });
        EXPECT_EQ(failure.code, 41) << c.body;
        EXPECT_NE(failure.detail.find(c.detail), std::string::npos) << failure.detail;
        // Sixty waits of 1000 ms use up the 60000 ms exactly, so the total has to be checked
        // before the 61st wait and not after it.
        EXPECT_LE(host.Count("wait 1000"), 60) << c.body;
    }
    // What a chip needs passes.
    Scripts(R"X(<script name="e"><cmd name="D" a0="1000"/><cmd name="D" a0="10"/></script>)X");
    host.events.clear();
    Run(0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"wait 1000", "wait 10"}));
}

TEST_F(PPPScriptRunnerTest, EepromWalkKeepsEachByteAtItsAddress)
{
    Pic16();
    Put(0x4300, {0x11, 0x00, 0x22, 0x00});
    Scripts(R"X(<script name="d" loopstep="2"><cmd name="C" a0="0x0C2" a1="$(word)"/></script>)X");
    Run(3);
    // The block at 0x4300 is EEPROM byte 0x80; the walk covers its whole block.
    const std::map<int, int> loaded = Loaded();
    // One 256-byte block holds 128 EEPROM bytes, as each takes a two-byte slot in the image.
    ASSERT_EQ(loaded.size(), 128u);
    // 0x4300 lies 0x100 bytes past the EEPROM start at 0x4200, and at two image bytes for each
    // EEPROM byte that is 0x80. The walk gets there by increments from 0.
    EXPECT_EQ(loaded.begin()->first, 0x80);
    EXPECT_EQ(loaded.at(0x80), 0x11);
    EXPECT_EQ(loaded.at(0x81), 0x22);
    // The rest of the block is blank, and it is loaded as well.
    EXPECT_EQ(loaded.at(0x82), 0xFFFF);
}

TEST_F(PPPScriptRunnerTest, WriteCommandSendsWordsAndAProgrammingWait)
{
    markup_ = R"X(<script name="e"><cmd name="W" a0="64"/><cmd name="W" a0="8"/>
                 <cmd name="W" a0="2"/></script>)X";
    Pic18();
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) {
        // Each byte equals its address, so the data words below show directly where in the image
        // they come from.
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    Put(0, bytes);
    Run(0);
    const auto transfers = board.Transfers();
    // W takes a number of bytes: 64, 8 and 2 give 32, 4 and 1 words, each group followed by one
    // wait. Every W continues where the last one stopped, hence 4140 as the first word of the
    // second.
    ASSERT_EQ(transfers.size(), 32u + 1 + 4 + 1 + 1 + 1);
    EXPECT_EQ(transfers[0], "3 d 0100");
    EXPECT_EQ(transfers[30], "3 d 3d3c");
    // The last word of a group is sent with code f instead of d. A group of one word, as in the
    // third W, has only this form.
    EXPECT_EQ(transfers[31], "3 f 3f3e");
    // The wait carries 0x64 for the 64-byte group and 0x0a for the two smaller ones.
    EXPECT_EQ(transfers[32], "9 1d 0164");
    EXPECT_EQ(transfers[33], "3 d 4140");
    EXPECT_EQ(transfers[35], "3 d 4544");
    EXPECT_EQ(transfers[36], "3 f 4746");
    EXPECT_EQ(transfers[37], "9 1d 010a");
    EXPECT_EQ(transfers[38], "3 f 4948");
    EXPECT_EQ(transfers[39], "9 1d 010a");
    EXPECT_EQ(host.Count("step"), 3);
}

TEST_F(PPPScriptRunnerTest, TablePointerLoopVisitsEveryProgramBlock)
{
    markup_ = R"X(<script name="p"><cmd name="L"><cmd name="A" a0="$(addr)"/>
                 <cmd name="W" a0="64"/></cmd></script>)X";
    Pic18();
    Put(0x000, std::vector<std::uint8_t>(256, 1));
    Put(0x400, std::vector<std::uint8_t>(256, 2));
    Put(0x300000, {0x00});  // configuration: not program memory
    Run(1);
    std::vector<std::string> pointers;
    int waits = 0;
    const auto transfers = board.Transfers();
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        waits += transfers[i] == "9 1d 0164";
        // Each address is sent as three pairs, a load of one byte and then its store, upper byte
        // first. The loads stand one transfer before this store and one and three after it, and
        // characters 6 and 7 hold their byte.
        if (transfers[i] == "3 0 6ef8") {
            pointers.push_back(transfers[i - 1].substr(6, 2) + transfers[i + 1].substr(6, 2) +
                               transfers[i + 3].substr(6, 2));
        }
    }
    // Two blocks of 256 bytes in groups of 64. The configuration byte at 0x300000 adds no wait.
    EXPECT_EQ(waits, 8);
    const std::vector<std::string> expected = {"000000", "000040", "000080", "0000c0",
                                               "000400", "000440", "000480", "0004c0",
                                               "000000"};
    // Nine pointers for eight waits: after the last group the loop starts once more, A sends
    // address 0, and W finds no data and ends the loop. The gap from 0x100 to 0x3FF is skipped and
    // not filled with blanks.
    EXPECT_EQ(pointers, expected);
}

TEST_F(PPPScriptRunnerTest, EepromBytesOfAPic18)
{
    markup_ = R"X(<script name="d"><cmd name="L"><cmd name="B" a0="$(addr)"/>
                 <cmd name="S" a0="0"/></cmd></script>)X";
    Pic18();
    Put(0xF00000, {0x01, 0x02, 0xFF, 0x03});
    Run(3);
    // B sends the low and the high byte of the address, counted from the start of the EEPROM, and
    // S sends the data byte. The 0xFF at address 2 is sent like the others. After the fourth byte
    // B still sends address 4, but S has nothing left and ends the loop.
    const std::vector<std::string> expected = {
        "3 0 0e00", "3 0 6ea9", "3 0 0e00", "3 0 6eaa", "3 0 0e01", "3 0 6ea8",
        "3 0 0e01", "3 0 6ea9", "3 0 0e00", "3 0 6eaa", "3 0 0e02", "3 0 6ea8",
        "3 0 0e02", "3 0 6ea9", "3 0 0e00", "3 0 6eaa", "3 0 0eff", "3 0 6ea8",
        "3 0 0e03", "3 0 6ea9", "3 0 0e00", "3 0 6eaa", "3 0 0e03", "3 0 6ea8",
        "3 0 0e04", "3 0 6ea9", "3 0 0e00", "3 0 6eaa"};
    EXPECT_EQ(board.Transfers(), expected);
}

}  // namespace
