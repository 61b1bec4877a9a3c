/*
 * Pins the failure texts, the exception's fields, the report built from them and the warning list.
 * The failing macros throw a CorvaneException and leave its code in LastFailureCode. A report
 * combines the version, a snapshot of the board and the location of the failure, and the snapshot
 * comes from a source registered for the whole process. That source, LastFailureCode and
 * WarningList outlive a test, so tests reset what they rely on.
 */
#include <gtest/gtest.h>

#include "USB/framework/CorvaneException.h"
#include "USB/framework/WarningList.h"

namespace {

// Removes the registered source when a test ends, on an early return too. Otherwise later
// exceptions would carry its board data, and the test that expects an empty snapshot would depend
// on the order of execution.
struct SnapshotGuard {
    ~SnapshotGuard() { RegisterBoardSnapshotSource({}); }
};

}  // namespace

TEST(FailureText, TableDefaultAndEmpty)
{
    EXPECT_EQ(GetFailureText(0), "");
    EXPECT_EQ(GetFailureText(1), "No device detected.");
    EXPECT_EQ(GetFailureText(40),
              "No device found when there was expected to be a connceted device");
    EXPECT_EQ(GetFailureText(60), "Wrong device for program, please use a TileCore");
    // 60 is the last code here with a text of its own. Codes above it and negative ones share the
    // general text.
    EXPECT_EQ(GetFailureText(61), "Unknown error, please contact tech support.");
    EXPECT_EQ(GetFailureText(-1), "Unknown error, please contact tech support.");
}

TEST(CorvaneException, FillsLastFailureCodeAndMessage)
{
    // Set to a different value first, so that the 13 checked at the end must come from the throw.
    LastFailureCode = 0;
    try {
        CORVANE_FAIL(13, "FileTypeHEX::HexVal");
        FAIL() << "no throw";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.code, 13);
        EXPECT_EQ(e.message, "Not a valid HEX file, file may be corrupted.");
        EXPECT_EQ(e.functionName, "FileTypeHEX::HexVal");
    }
    EXPECT_EQ(LastFailureCode, 13);
}

TEST(CorvaneException, DetailIsCarriedAndLeavesMessageAndReportAlone)
{
    LastFailureCode = 0;
    try {
        CORVANE_FAIL_DETAIL(9, "FileTypeS19::ReadLine", "p.s19: line 2: checksum error (sum 0x24)");
        FAIL() << "no throw";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.code, 9);
        EXPECT_EQ(e.message, "Bad Checksum in S19 file, file may be corrupted.");
        EXPECT_EQ(e.detail, "p.s19: line 2: checksum error (sum 0x24)");
        // The report contains the file and line, so the second exception borrows them from the
        // first. The detail is then the one difference, and equal reports prove that it is left
        // out.
        const CorvaneException plain(9, e.sourceFile.c_str(), "FileTypeS19::ReadLine", e.line);
        EXPECT_TRUE(plain.detail.empty());
        EXPECT_EQ(e.BuildReportText(), plain.BuildReportText());
    }
    EXPECT_EQ(LastFailureCode, 9);
}

TEST(CorvaneException, ReportWithoutMainWindowHasEmptySnapshot)
{
    // The directory is dropped in the report: /src/USB/USBHID.cpp is expected as USBHID.cpp.
    const CorvaneException e(6, "/src/USB/USBHID.cpp", "USBHID::SendPacket", 42);
    const std::string expected = GetVersionString() +
                                 "\r\n"
                                 "Board Type: \r\n"
                                 "IsOpen : no\r\n"
                                 "ID from Board: 0 \r\n"
                                 "Chip CmdLine:  \r\n"
                                 "USB Hardware:  \r\n"
                                 "USB Description:  \r\n"
                                 "ADCval: 0 \r\n"
                                 "Location: USBHID.cpp @ 42 (USBHID::SendPacket)\r\n";
    EXPECT_EQ(e.BuildReportText(), expected);
}

TEST(CorvaneException, SnapshotSourceFillsBoardFields)
{
    // In place before the source is registered, so the source cannot outlast the test.
    SnapshotGuard guard;
    RegisterBoardSnapshotSource([](CorvaneException& e) {
        e.commandLineChip = "18F4455";
        e.boardTypeName = "Board device(25)";
        e.deviceOpen = true;
        // Reported in decimal: 0x1200 is 4608.
        e.boardId = 0x1200;
        e.adcValue = 4.5;
    });
    // A path with backslashes must be shortened to its file name as well, here c.cpp.
    const CorvaneException e(1, "a\\b\\c.cpp", "USBScheduler::WriteToDevice", 7);
    const std::string text = e.BuildReportText();
    EXPECT_NE(text.find("Board Type: Board device(25)\r\n"), std::string::npos);
    EXPECT_NE(text.find("IsOpen : yes\r\n"), std::string::npos);
    EXPECT_NE(text.find("ID from Board: 4608 \r\n"), std::string::npos);
    EXPECT_NE(text.find("Chip CmdLine: 18F4455 \r\n"), std::string::npos);
    EXPECT_NE(text.find("ADCval: 4.5 \r\n"), std::string::npos);
    EXPECT_NE(text.find("Location: c.cpp @ 7"), std::string::npos);
}

TEST(VersionString, HasFourNumbers)
{
    EXPECT_TRUE(GetVersionString().starts_with("Version 3.1.0.0"));
}

TEST(WarningList, AppendsInOrder)
{
    WarningList.clear();
    AddWarning(20, "Flash memory not verified - may be due to code protect");
    AddWarning(42, "Board Voltage too high");
    // Stops the test if an entry is missing, since the checks below index the list.
    ASSERT_EQ(WarningList.size(), 2u);
    EXPECT_EQ(WarningList[0].code, 20);
    EXPECT_EQ(WarningList[1].text, "Board Voltage too high");
    WarningList.clear();
}
