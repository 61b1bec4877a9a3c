// Raw binaries record no address: --bin-base gives them one, and --convert and --read say where
// a binary starts. The other usual S-record extensions load and save as .s19 does.
#include <gtest/gtest.h>

#include <filesystem>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "UserProgram.h"
#include "console/CorvaneProcess.h"

namespace {

// The blocks' ranges of a program file, as "start-end" texts.
std::vector<std::string> Ranges(const std::string& file, std::optional<uint32_t> base = {})
{
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = 256;
    image.binaryBase = base;
    image.Load(file);
    std::vector<std::string> ranges;
    for (const auto& block : image.Blocks()) {
        ranges.push_back(std::to_string(block->start) + "-" + std::to_string(block->end()));
    }
    return ranges;
}

}  // namespace

// hex -> bin -> hex: without --bin-base the start is named as it is lost; with it the round trip
// keeps the address. A base above the data cannot hold it.
TEST(BinaryBase, ConvertNamesTheStartAndBinBasePlacesTheBinary)
{
    TempDir dir;
    const std::string hex = dir.File("arm.hex");
    std::string records;
    for (uint16_t at = 0x2000; at < 0x2100; at += 16) {
        records += HexRecord(0, at, std::vector<uint8_t>(16, 0x5A)) + "\n";
    }
    WriteFile(hex, records + HexRecord(1, 0) + "\n");
    const std::string bin = dir.File("arm.bin");

    const CorvaneRun lost = RunCorvane({"--convert", hex, bin});
    EXPECT_EQ(lost.exitCode, 0) << lost.err;
    EXPECT_EQ(lost.err, "corvane: note: " + bin +
                            ": The binary file starts at address 0x00002000. A binary file "
                            "records no address: load it with --bin-base 0x00002000.\n");
    EXPECT_EQ(std::filesystem::file_size(bin), 256u);
    // Loaded without a base, the program moves to 0; with the base it is where it was.
    const std::string back = dir.File("back.hex");
    ASSERT_EQ(RunCorvane({"--convert", bin, dir.File("at0.hex")}).exitCode, 0);
    EXPECT_EQ(Ranges(dir.File("at0.hex")), (std::vector<std::string>{"0-256"}));
    const CorvaneRun kept = RunCorvane({"--bin-base", "0x2000", "--convert", bin, back});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(Ranges(back), Ranges(hex));
    EXPECT_EQ(Ranges(bin, 0x2000), Ranges(hex));

    // A base below the data: the binary starts there, 0xFF up to the data.
    const std::string padded = dir.File("padded.bin");
    const CorvaneRun low = RunCorvane({"--convert", hex, padded, "--bin-base=4096"});
    EXPECT_EQ(low.exitCode, 0) << low.err;
    EXPECT_NE(low.err.find("starts at address 0x00001000."), std::string::npos) << low.err;
    const std::string bytes = ReadFile(padded);
    ASSERT_EQ(bytes.size(), 0x1000u + 256u);
    EXPECT_EQ(bytes.substr(0, 0x1000), std::string(0x1000, '\xFF'));
    EXPECT_EQ(bytes.substr(0x1000), std::string(256, '\x5A'));

    // An image at 0 converts as before, without a note.
    WriteFile(dir.File("zero.hex"), HexRecord(0, 0, {1, 2}) + "\n" + HexRecord(1, 0) + "\n");
    const CorvaneRun zero = RunCorvane({"--convert", dir.File("zero.hex"), dir.File("zero.bin")});
    EXPECT_EQ(zero.exitCode, 0);
    EXPECT_EQ(zero.err, "");
}

TEST(BinaryBase, BadBasesAndDataBelowTheBaseAreRefused)
{
    TempDir dir;
    const std::string hex = dir.File("arm.hex");
    WriteFile(hex, HexRecord(0, 0x2000, {1, 2, 3}) + "\n" + HexRecord(1, 0) + "\n");
    const std::string bin = dir.File("out.bin");
    const CorvaneRun above = RunCorvane({"--bin-base", "0x3000", "--convert", hex, bin});
    EXPECT_EQ(above.exitCode, 21) << above.err;
    EXPECT_NE(above.err.find(bin + ": data at 0x00002000 lies below the base 0x00003000"),
              std::string::npos)
        << above.err;
    EXPECT_FALSE(std::filesystem::exists(bin));

    for (const char* bad : {"", "0x", "-1", "0x100000000", "12abc", "4294967296"}) {
        const CorvaneRun run = RunCorvane({"--bin-base", bad, "--convert", hex, bin});
        EXPECT_EQ(run.exitCode, 33) << bad;
        EXPECT_NE(run.err.find("option '--bin-base' needs an address from 0 to 0xFFFFFFFF"),
                  std::string::npos)
            << bad << ": " << run.err;
    }
    // A binary that would end past 4 GiB from its base cannot be placed.
    WriteFile(bin, std::string(32, '\x01'));
    const CorvaneRun past = RunCorvane({"--bin-base", "0xFFFFFFF0", "--info", bin});
    EXPECT_EQ(past.exitCode, 53) << past.err;
    EXPECT_NE(past.err.find("does not fit below 4 GiB from its base 0xFFFFFFF0"), std::string::npos)
        << past.err;
}

// End to end: a binary written with --bin-base lands at its base on the board, and --read into a
// binary logs where the file starts.
TEST(BinaryBase, ABinaryIsWrittenAtItsBaseAndAReadBinarySaysWhereItStarts)
{
    TempDir dir;
    const std::string bin = dir.File("prog.bin");
    std::string code;
    for (int i = 0; i < 64; ++i) {
        code += static_cast<char>(i);
    }
    WriteFile(bin, code);
    const std::string state = dir.File("state");
    const std::vector<std::string> board = {"--simulate", "tiko40", "--sim-fast", "--sim-state",
                                            state, "-tiko40"};
    auto write = board;
    write.insert(write.end(), {"--bin-base", "0x800", bin});
    const CorvaneRun written = RunCorvane(write);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const std::string readBack = dir.File("read.hex");
    auto read = board;
    read.insert(read.end(), {"--read", readBack});
    ASSERT_EQ(RunCorvane(read).exitCode, 0);
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = 256;
    image.Load(readBack);
    std::string stored(code.size(), '\0');
    image.ReadBytes(0x800, reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    EXPECT_EQ(stored, code);

    const std::string readBin = dir.File("read.bin");
    auto readBinary = board;
    readBinary.insert(readBinary.end(), {"--read", readBin});
    const CorvaneRun binary = RunCorvane(readBinary);
    EXPECT_EQ(binary.exitCode, 0) << binary.err;
    EXPECT_NE(binary.out.find("=> " + readBin + "\nThe binary file starts at address 0x"),
              std::string::npos)
        << binary.out;
}

// .srec, .s28, .s37 and .mot are S-record files, in any case, for loading and for saving.
TEST(BinaryBase, EveryUsualSRecordExtensionIsAnSRecordFile)
{
    TempDir dir;
    const std::string s19 = dir.File("p.s19");
    WriteFile(s19, S19Record('3', 0x1000, {1, 2, 3, 4}) + "\n" + S19Record('7', 0) + "\n");
    for (const char* extension : {"srec", "s28", "s37", "mot", "SREC", "Mot"}) {
        const std::string copy = dir.File(std::string("p.") + extension);
        std::filesystem::copy_file(s19, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(Ranges(copy), Ranges(s19)) << extension;
        const std::string saved = dir.File(std::string("saved.") + extension);
        const CorvaneRun run = RunCorvane({"--convert", s19, saved});
        EXPECT_EQ(run.exitCode, 0) << extension << ": " << run.err;
        EXPECT_EQ(ReadFile(saved).substr(0, 2), "S0") << extension;
        EXPECT_EQ(Ranges(saved), Ranges(s19)) << extension;
    }
}
