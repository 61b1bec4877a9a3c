/*
 * Builds the failure record that is thrown and turns it into text for users and reports.
 * Constructing the record stores the code in the thread's LastFailureCode, lets the thread's
 * registered snapshot source fill in board details, and then looks up the message in a fixed
 * table. Summary and BuildReportText only read the stored fields, so a source has to be registered
 * before the failure is raised, on the same thread, for the report to show the board.
 */
#include "USB/framework/CorvaneException.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "BuildInfo.h"

thread_local int LastFailureCode = 0;

namespace {

// The index is the failure code, so entries must keep their place: code 6 is "Bad Response From
// device." A new code goes at the end with the array size raised; a size larger than the list
// would leave empty texts.
constexpr std::array<std::string_view, 61> kFailureTexts = {
    "",
    "No device detected.",
    "You must select a file to send",
    "You must enter a valid file size!",
    "Can only receive maximum of 100Kb from device",
    "Please specify the file type.",
    "Bad Response From device.",
    "Bootrom file is missing, unable to proceed.",
    "Could not open file.",
    "Bad Checksum in S19 file, file may be corrupted.",
    "Unsupported 'S19' file.",
    "Bad S19 Header, file may be corrupted.",
    "Not a valid S19 file, file may be corrupted.",
    "Not a valid HEX file, file may be corrupted.",
    "File name too long, please specify a shorter file name.",
    "Unrecognised File Type",
    "Function not supported for this device!",
    "USB not open",
    "Corrupt data structure",
    "Corruption of passed variable",
    "Data validation failure.",
    "Unable to save data as Binary File please use a different format",
    "Expected file size too small, please specify at least 256 bytes",
    "Config Data does not exist in the hex file",
    "Wrong device for program, please use a Pacer Cirrenta Buggy",
    "Wrong device for program, please use a VOLC",
    "Wrong device for program, please use a Hasplink PIC",
    "Wrong device for program, please use a TIKO",
    "Unknown chip type in data file",
    "Unused Chip ID",
    "Bad field entry in data file",
    "Buffer overflow.",
    "Bad return from chip, ignore if code protect has been enabled",
    "Additional unnecessary command line parameters passed",
    "Connected chip is not the target chip specified",
    "Bad ACK from device",
    "Could not open data file",
    "Invalid CSV file",
    "Unrecognised device",
    "Unknown error from Save File dialog box",
    "No device found when there was expected to be a connceted device",
    "Bad command sent to device",
    "Board voltage too high",
    "Board voltage too low",
    "Board has no power",
    "On board chip does not match the given chip",
    "Wrong device for program, please use an KX330",
    "Wrong device for program, please use a Proto Board",
    "Wrong device for program, please use a Project Board",
    "Wrong device for program, please use an TIKO16",
    "Wrong device for program - this device requires an appropriate cmdline parameter",
    "A target chip must be selected",
    "The user has cancelled the operation.",
    "Not a valid BIN file, file may be corrupted.",
    "Timeout waiting for response from chip.",
    "Wrong device for program, please use an KX210v9",
    "Bad Comport.",
    "Unknown Comport error.",
    "GetCommState error.",
    "SetCommState error.",
    "Wrong device for program, please use a TileCore",
};

// One source per thread, empty until registered, so a failure raised on a worker thread does not
// run the source another thread registered.
BoardSnapshotSource& SnapshotSource()
{
    thread_local BoardSnapshotSource source;
    return source;
}

// Text longer than 1023 characters is cut off. The arguments go through C varargs, so they must
// match the format and a std::string cannot be passed.
std::string Format(const char* format, auto... args)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::string GetFailureText(int code)
{
    // The range is checked before the cast, since -1 as size_t would become a huge index. Code 0
    // is in range and gives an empty text, while 61 already gives the default.
    if (code < 0 || code >= static_cast<int>(kFailureTexts.size())) {
        return "Unknown error, please contact tech support.";
    }
    return std::string(kFailureTexts[static_cast<size_t>(code)]);
}

std::string GetVersionNumber()
{
    return Format("%d.%d.%d.%d", CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                  CORVANE_VERSION_PATCH, CORVANE_VERSION_TWEAK);
}

std::string GetVersionString()
{
    return "Version " + GetVersionNumber();
}

void RegisterBoardSnapshotSource(BoardSnapshotSource source)
{
    SnapshotSource() = std::move(source);
}

CorvaneException::CorvaneException(int failureCode, const char* file, const char* function,
                                   int sourceLine, std::string failureDetail)
    : code(failureCode),
      detail(std::move(failureDetail)),
      sourceFile(file ? file : ""),
      functionName(function ? function : ""),
      line(sourceLine)
{
    LastFailureCode = code;
    // The source runs while message is still empty, but with code, detail and location already
    // set. It must not raise a CorvaneException itself, because this constructor would call it
    // again.
    if (const auto& source = SnapshotSource()) {
        source(*this);
    }
    message = GetFailureText(code);
}

std::string CorvaneException::Summary() const
{
    // For example, code 6 with the detail "row 3" gives "Bad Response From device. (6): row 3".
    std::string text = message + " (" + std::to_string(code) + ")";
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return text;
}

std::string CorvaneException::BuildReportText() const
{
    // The file-name part of the source path: after the last separator of either kind.
    const auto slash = sourceFile.find_last_of("/\\");
    const std::string fileName =
        slash == std::string::npos ? sourceFile : sourceFile.substr(slash + 1);

    std::string text;
    text += GetVersionString() + "\r\n";
    text += "Board Type: " + boardTypeName + "\r\n";
    text += std::string("IsOpen : ") + (deviceOpen ? "yes" : "no") + "\r\n";
    // Format serves only the numbers here; the texts are joined directly, which keeps them clear
    // of its length limit.
    text += Format("ID from Board: %d ", boardId) + "\r\n";
    text += "Chip CmdLine: " + commandLineChip + " \r\n";
    text += "USB Hardware: " + usbHardware + " \r\n";
    text += "USB Description: " + usbDescription + " \r\n";
    text += Format("ADCval: %G ", adcValue) + "\r\n";
    text += "Location: " + fileName + " @ " + std::to_string(line) + " (" + functionName + ")\r\n";
    return text;
}
