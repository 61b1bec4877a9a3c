/*
 * Turns the command line into action: printing or converting something, or running the front end
 * on a board. Run walks the arguments once, sending "--name" options to the table in Options() and
 * the rest to the switch parser. Settings are written into request_ or busOptions_ as they are
 * met, while the command waits until the walk ends, so it also sees settings that follow it.
 * Whatever needs the device bus calls InstallBus first, which checks the simulation options before
 * putting the bus in place. The handlers report failure through LastFailureCode, which is shared
 * state outside the class.
 */
#include "CCorvanev3App.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>

#include "AddressRanges.h"
#include "BoardLister.h"
#include "CCustomCommandLineInfo.h"
#include "ClosestName.h"
#include "Files/FileTypeBIN.h"
#include "NullProgressSink.h"
#include "ProgramFolder.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "UserProgram.h"
#include "console/BoardCatalogue.h"

namespace {

// Exit code of a command line that cannot be run.
constexpr int kCommandLineFailure = 33;
// Block size of the image behind --convert and --info.
constexpr int32_t kConvertBlockSize = 256;
// A binary output at least this large that is mostly gap gets a warning.
constexpr uint64_t kSparseWarningSize = uint64_t{1} << 20;
// The board whose AVR target takes the configuration values -c0, -c1 and -c2.
constexpr int kTb5206Kind = 21;
// The robot, whose naming dialogs -BT and -pvrename open.
constexpr int kRobotKind = 14;

constexpr std::string_view kUsage =
    "Usage: corvane [SWITCH]... [--verify] [PROGRAM-FILE]\n"
    "       corvane [SWITCH]... [--read-size BYTES] --read FILE\n"
    "       corvane [SWITCH]... --erase\n"
    "       corvane --list | --boards\n"
    "       corvane --convert IN OUT\n"
    "       corvane --info FILE\n"
    "\n"
    "Corvane writes a program file (Intel HEX .hex, Motorola S-record .s19 .srec\n"
    ".s28 .s37 .mot, raw binary .bin) into the chip of a Quennel board. Naming a\n"
    "PROGRAM-FILE runs unattended: wait for the board, write the file, start it, exit.\n"
    "Without a display, or with --headless, Corvane runs on the console: the log goes\n"
    "to standard output, questions and the wait for a board to standard error;\n"
    "Ctrl-C cancels the wait. Without a terminal every question takes the safe\n"
    "answer (OK where that is the only one, otherwise Cancel).\n"
    "\n"
    "Switches (start with '-'; '/' works too when the rest is exactly a switch name,\n"
    "otherwise an argument starting with '/' is a path):\n";

constexpr std::string_view kExamples =
    "\n"
    "Examples:\n"
    "  corvane -tiko40 blink.hex                write blink.hex to a 40-pin TIKO\n"
    "  corvane --simulate tiko40 --sim-fast -tiko40 blink.hex\n"
    "                                           the same on a simulated board\n"
    "  corvane -tiko40 --read readback.hex      read the chip into readback.hex\n"
    "  corvane --wait-timeout 30 -tiko40 blink.hex\n"
    "                                           give up after 30 s without a board\n"
    "  corvane --json -tiko40 blink.hex         the run as JSON lines, for IDEs\n"
    "  corvane --convert readback.bin readback.hex\n"
    "  corvane --info blink.hex\n"
    "  corvane --bt-device PV01500 -pv robot.hex\n"
    "                                           send robot.hex to a paired robot over\n"
    "                                           Bluetooth\n"
    "  corvane --list                           list the attached boards\n"
    "  corvane --boards                         list the boards this build supports\n";

constexpr std::string_view kSimulation =
    "Keys of every board: attach=MS and detach=MS (when it is plugged in and out),\n"
    "fault=KIND@N[:VALUE]+... (drop, delay:MS, truncate:LEN, corrupt[:BYTE], remove;\n"
    "N counts the board's wire messages from 1: host writes and board replies),\n"
    "access=denied (present but not openable), access=busy (held by another\n"
    "program), name=TEXT (name in the trace).\n"
    "Some boards take keys of their own (see the README). The variable\n"
    "CORVANE_SIMULATE stands for --simulate when that is not given.\n";

// The 33 restates kCommandLineFailure, and the 8 is the code RunFrontEnd tests for, so a change to
// either number has to be made here too.
constexpr std::string_view kExitStatus =
    "\n"
    "Exit status:\n"
    "  0        success (or the wait for a board was cancelled in the window)\n"
    "  1        no board attached (or none came within --wait-timeout)\n"
    "  2        nothing to write: the program file holds no data\n"
    "  3-60     the failure's code, for example 8 file not found, 13 damaged HEX\n"
    "           file, 15 unknown file type, 16 the board cannot do that, 50 the\n"
    "           board needs its switch\n"
    "  33       the command line cannot be run\n"
    "  70       internal error\n"
    "  74       a simulated board's --sim-state file could not be written\n"
    "  130, 143 interrupted by Ctrl-C (SIGINT) or SIGTERM\n"
    "A failure is reported on standard error as \"corvane: <message> (<code>)\",\n"
    "followed by \": <detail>\" when it names what exactly was wrong; --verbose adds\n"
    "the full failure report.\n";

// Column of the texts in the switch and option lists.
constexpr size_t kHelpColumn = 20;

// One entry of the switch and option lists: the left column, then the text at its column (on
// the next line when the left column is too wide); continuation lines of the text are indented.
std::string HelpLine(const std::string& left, std::string_view text)
{
    // The two leading blanks count towards the column. "-chip NAME" makes 12 characters and is
    // padded to 20.
    std::string line = "  " + left;
    // The extra 1 keeps at least one blank between the columns. "--read-size BYTES" makes 19
    // characters with its indent and just fits; "-c0 N, -c1 N, -c2 N" makes 21 and sends its text
    // to the next line.
    if (line.size() + 1 > kHelpColumn) {
        line += "\n";
        line.resize(line.size() + kHelpColumn, ' ');
    } else {
        line.resize(kHelpColumn, ' ');
    }
    // A line break inside the text is followed at once by the indent, so a text must not end in a
    // line break: that would leave a line of blanks.
    for (const char c : text) {
        line += c;
        if (c == '\n') {
            line.append(kHelpColumn, ' ');
        }
    }
    return line + "\n";
}

// Words joined by `separator` and wrapped at 79 columns, each line starting with `indent`.
std::string Wrap(const std::vector<std::string>& words, std::string_view separator,
                 std::string_view indent)
{
    std::string text(indent);
    // Index in `text` where the current line begins; the difference to text.size() is the width
    // used so far, indent included.
    size_t lineStart = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The separator belongs to the word before it and the last word gets none, so a comma or
        // blank stays at the end of a line and never starts the next.
        const std::string word = words[i] + std::string(i + 1 < words.size() ? separator : "");
        // The width counts the separator: at column 75 a word of 5 characters with its blank makes
        // 80 and moves down. The second condition lets a word that is too long by itself stand on
        // the current line when that holds just the indent, instead of leaving an empty line above
        // it.
        if (text.size() - lineStart + word.size() > 79 && text.size() - lineStart > indent.size()) {
            // The blank that separated the words would otherwise trail at the end of the broken
            // line.
            while (!text.empty() && text.back() == ' ') {
                text.pop_back();
            }
            text += "\n";
            lineStart = text.size();
            text += indent;
        }
        text += word;
    }
    return text + "\n";
}

// Pads to eight digits but does not cut longer values: 0x1FF becomes "0x000001FF", and a full
// 64-bit value takes 18 characters, which the buffer holds with its terminator.
std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

}  // namespace

// Both streams are kept as references and must outlive this object. ProgramFolder is no member, so
// constructing a second object sets it anew for the first one as well.
CCorvanev3App::CCorvanev3App(const std::string& executablePath, std::ostream& out,
                             std::ostream& err, DeviceBusFactory busFactory,
                             FrontEndRunner frontEnd, BoardSurvey survey)
    : out_(out),
      err_(err),
      busFactory_(std::move(busFactory)),
      frontEnd_(std::move(frontEnd)),
      survey_(std::move(survey))
{
    ProgramFolder = LocateProgramFolder(executablePath);
}

// The table is built on the first call and then stays in place, which is what lets FindOption, Run
// and informationFirst_ keep plain pointers to its rows.
const std::vector<CCorvanev3App::Option>& CCorvanev3App::Options()
{
    // The number of operand names decides how many arguments Run takes for the option, and the row
    // order is the order in --help. A row without the final `true` is a command: Run allows one of
    // those per command line, apart from the --help and --version pair.
    static const std::vector<Option> options = {
        {"help", {}, "show this help and exit", &CCorvanev3App::ShowHelp},
        {"version", {}, "show the version and exit", &CCorvanev3App::ShowVersion},
        {"convert",
         {"IN", "OUT"},
         "load IN and save it as OUT, each format by its extension",
         &CCorvanev3App::Convert},
        {"info",
         {"FILE"},
         "load FILE and list the address ranges it fills",
         &CCorvanev3App::ShowInfo},
        {"list",
         {},
         "list the attached boards: kind, name, description, path,\nhardware id",
         &CCorvanev3App::ListBoards},
        {"boards",
         {},
         "list the boards this build supports: kind, name, switch,\n"
         "transport, simulator, whether it can read, erase and verify",
         &CCorvanev3App::ShowBoards},
        {"simulate",
         {"BOARDS"},
         "use simulated boards instead of the real ones (see below)",
         &CCorvanev3App::SetSimulate,
         true},
        {"sim-state",
         {"DIR"},
         "keep the simulated boards' memories in DIR between runs",
         &CCorvanev3App::SetSimState,
         true},
        {"sim-trace",
         {"FILE"},
         "write every simulated transfer to FILE as JSON lines",
         &CCorvanev3App::SetSimTrace,
         true},
        {"sim-fast",
         {},
         "run simulated boards on virtual time (no real waiting)",
         &CCorvanev3App::SetSimFast,
         true},
        {"read",
         {"FILE"},
         "wait for a board, read its chip and save it in FILE\n(format by extension)",
         &CCorvanev3App::ReadToFile},
        {"read-size",
         {"BYTES"},
         "with --read: how many bytes to read (decimal or 0x-hex);\n"
         "needed by boards that tell no memory size (ARM)",
         &CCorvanev3App::SetReadSize,
         true},
        {"bin-base",
         {"ADDR"},
         "a .bin file's first byte is at ADDR (decimal or 0x-hex):\n"
         "where it loads, and where --convert and --read start one",
         &CCorvanev3App::SetBinaryBase,
         true},
        {"verify",
         {},
         "after writing, read the chip back and compare it (boards\n"
         "whose --boards line says VERIFY yes); others warn \"Not verified\"",
         &CCorvanev3App::SetVerify,
         true},
        {"erase", {}, "wait for a board and erase its chip", &CCorvanev3App::Erase},
        {"headless",
         {},
         "use the console even where a display is available",
         &CCorvanev3App::SetHeadless,
         true},
        {"wait-timeout",
         {"SECONDS"},
         "stop waiting for a board after SECONDS, as Cancel would",
         &CCorvanev3App::SetWaitTimeout,
         true},
        {"bt-device",
         {"NAME"},
         "with -pv on the console: send over Bluetooth to the\npaired robot NAME",
         &CCorvanev3App::SetBluetoothDevice,
         true},
        {"verbose",
         {},
         "report a failure in full: version, board, location",
         &CCorvanev3App::SetVerbose,
         true},
        {"json",
         {},
         "write, read, erase, --list and --boards as JSON lines on\n"
         "standard output (progress, log, warning, message, failure,\nresult)",
         &CCorvanev3App::SetJson,
         true},
    };
    return options;
}

// Matches the whole name, case included, so an abbreviation such as "--vers" is not found. Null
// means there is no such option, and Run turns that into a command line error.
const CCorvanev3App::Option* CCorvanev3App::FindOption(std::string_view name)
{
    for (const Option& option : Options()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Works in two stages: the loop sorts the arguments and applies the settings, then the remembered
// command runs, or the front end when there is none. request_, busOptions_ and informationFirst_
// are not cleared here, so each command line needs an object of its own.
int CCorvanev3App::Run(const std::vector<std::string>& arguments)
{
    // The handlers return this variable even when nothing went wrong, so a code left from earlier
    // in the process would be taken for a failure of this run.
    LastFailureCode = 0;
    CCustomCommandLineInfo parser;
    const Option* command = nullptr;
    std::vector<std::string> operands;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // While the switch parser waits for the value of a switch, the next argument belongs to it
        // even when it starts with "--". A bare "--" at any other time is looked up as an option
        // with an empty name and refused.
        if (parser.ValuePending() || !argument.starts_with("--")) {
            parser.ParseArgument(argument);
            // Keeps just what the parser was given, in its original spelling; HintAtMistypedSwitch
            // searches it later for the argument behind a missing file.
            request_.arguments.push_back(argument);
            continue;
        }
        // "--name VALUE..." or, for an option with one value, "--name=VALUE".
        std::string name = argument.substr(2);
        std::vector<std::string> values;
        // Splits at the first '=' and leaves later ones in the value:
        // "--simulate=tiko40,attach=500" gives the name "simulate" and the value
        // "tiko40,attach=500".
        const auto equals = name.find('=');
        if (equals != std::string::npos) {
            values.push_back(name.substr(equals + 1));
            name.resize(equals);
        }
        const Option* option = FindOption(name);
        if (!option) {
            return CommandLineError("unrecognised option '" + argument + "'");
        }
        // With '=' exactly one value can be given, so this refuses both "--sim-fast=1", which
        // takes none, and "--convert=a.hex", which takes two.
        if (equals != std::string::npos && option->operands.size() != 1) {
            return CommandLineError("option '--" + name + "' takes no '=' value");
        }
        if (equals == std::string::npos) {
            // The subtraction cannot wrap, since i is below the size. For "--convert a.hex" alone
            // it leaves 1 argument where 2 are needed.
            if (arguments.size() - i - 1 < option->operands.size()) {
                return CommandLineError("option '" + argument + "' needs " +
                                        std::to_string(option->operands.size()) +
                                        (option->operands.size() == 1 ? " argument" : " arguments"));
            }
            // The operands are taken as they stand, without a look at their first characters:
            // "--read --erase" reads into a file named "--erase".
            values.assign(
                arguments.begin() + static_cast<std::ptrdiff_t>(i + 1),
                arguments.begin() + static_cast<std::ptrdiff_t>(i + 1 + option->operands.size()));
            // Steps over the operands; the loop's own increment then steps over the option itself.
            i += option->operands.size();
        }
        if (option->setting) {
            // A setting handler returns 0 on success. Otherwise it has already reported the error
            // through CommandLineError, so all that is left is to pass the code on.
            if ((this->*option->run)(values) != 0) {
                return LastFailureCode;
            }
            continue;
        }
        // Giving the same command twice is refused as well, as in "--list --list"; just --help and
        // --version may meet here.
        if (command && !(IsInformation(*command) && IsInformation(*option))) {
            return CommandLineError("options '--" + std::string(command->name) + "' and '" +
                                    argument + "' cannot be combined");
        }
        // An earlier command that gets this far has passed the check above, so it is --help or
        // --version and takes no operands. That is why it can be run below with an empty list.
        if (command) {
            informationFirst_ = command;
        }
        command = option;
        operands = std::move(values);
    }
    // Has to come before the command or the front end starts: the check for a stray program file
    // and RunFrontEnd both read switches_.
    switches_ = parser.Switches();
    // This waits until the loop is over because WarnOfCommandLine acts differently under --json,
    // which may be the last argument. substr(1) drops the dash to give the file name that the
    // argument stood for.
    for (const auto& [argument, replacedBy] : parser.ReplacedDashArguments()) {
        WarnOfCommandLine("no-switch", NoSwitchText(argument) + "; it named the program file '" +
                                           argument.substr(1) + "', which '" + replacedBy +
                                           "' then replaced");
    }
    if (!command) {
        return RunFrontEnd();
    }
    // No command takes a program file, so "--list blink.hex" stops here instead of ignoring the
    // file.
    if (switches_.programFileGiven) {
        return CommandLineError("unexpected argument '" + switches_.programFile + "'");
    }
    // --version and --help together print both, in the order given.
    if (informationFirst_) {
        (this->*informationFirst_->run)({});
    }
    return (this->*command->run)(operands);
}

// Compares handlers and not names, so renaming a row of the table does not affect which options
// may be combined.
bool CCorvanev3App::IsInformation(const Option& option)
{
    return option.run == &CCorvanev3App::ShowHelp || option.run == &CCorvanev3App::ShowVersion;
}

// Returns the code it sets, which is not 0, so a setting handler can return the result directly
// and have Run stop.
int CCorvanev3App::CommandLineError(const std::string& text)
{
    err_ << "corvane: " << text << "\nTry 'corvane --help' for more information.\n";
    LastFailureCode = kCommandLineFailure;
    return LastFailureCode;
}

// Calls the survey afresh each time, so a handler that asks several questions should hold on to
// one catalogue, as ShowHelp does. Without a survey the catalogue is built from an empty list.
BoardCatalogue CCorvanev3App::Catalogue() const
{
    return BoardCatalogue(survey_ ? survey_() : std::vector<SurveyedBoard>{});
}

// The parser's switches are written out by hand here, while the options come from the table: a new
// row in Options() shows up by itself, but a new switch needs a line of its own. Lines for
// particular boards depend on what the catalogue supports.
int CCorvanev3App::ShowHelp(const std::vector<std::string>&)
{
    const BoardCatalogue catalogue = Catalogue();
    out_ << kUsage;
    out_ << HelpLine("-chip NAME", "target chip (the value is taken verbatim)");
    out_ << HelpLine("-csv FILE", "chip table to look the chip up in");
    out_ << HelpLine("-config", "write the chip's configuration area as well");
    if (catalogue.Supports(kTb5206Kind)) {
        out_ << HelpLine("-c0 N, -c1 N, -c2 N",
                         "configuration values for the AVR target of the TB5206");
    }
    // Without this check, Wrap would turn an empty list into a line holding nothing but the
    // indent, followed by a text that describes no switches.
    if (const auto boardSwitches = catalogue.BoardSwitches(); !boardSwitches.empty()) {
        out_ << Wrap(boardSwitches, " ", "  ")
             << HelpLine("", "the board the run expects (see --boards)");
    }
    if (catalogue.Supports(kRobotKind)) {
        out_ << HelpLine("-BT", "only the robot's Bluetooth name and key settings (asked on\n"
                                "a terminal)");
        out_ << HelpLine("-pvrename", "only the robot rename dialog (asked on a terminal)");
    }
    out_ << "  -tikoarm -kx1800 -vf -p128 -cfgboot\n"
         << HelpLine("", "accepted for compatibility; no effect");
    out_ << "Switch names are case-sensitive; a '-' argument that is no switch name names\n"
            "the program file without its '-'.\n"
            "\n"
            "Options:\n";
    for (const Option& option : Options()) {
        // Puts the option together as it is typed, for example "--convert IN OUT" from the name
        // and its two operand names.
        std::string left = "--";
        left += option.name;
        for (const std::string_view operand : option.operands) {
            left += ' ';
            left += operand;
        }
        out_ << HelpLine(left, option.help);
    }
    out_ << kExamples;
    // The sentence is built as single words so that Wrap can break it anywhere, whatever number of
    // simulator names the catalogue adds in the middle. Each of those names brings its own comma.
    std::vector<std::string> names = {"NAME", "is", "one", "of"};
    for (const BoardCatalogue::Row& row : catalogue.Rows()) {
        names.push_back(row.simulator + ",");
    }
    for (const char* word :
         {"test", "(a", "small", "echo", "board", "for", "tests),", "pvbt", "(the", "robot", "as",
          "a", "paired", "Bluetooth", "device),", "or", "a", "kind", "number."}) {
        names.push_back(word);
    }
    out_ << "\nSimulated boards: BOARDS is a ';'-separated list of boards NAME[,KEY=VALUE]...\n"
         << Wrap(names, " ", "") << kSimulation << kExitStatus;
    return LastFailureCode;
}

int CCorvanev3App::ShowVersion(const std::vector<std::string>&)
{
    out_ << "corvane " << GetVersionNumber() << "\n";
    return LastFailureCode;
}

// Describes the build and not the machine: the rows come from the survey, so no bus is installed
// here, in contrast to ListBoards.
int CCorvanev3App::ShowBoards(const std::vector<std::string>&)
{
    const BoardCatalogue catalogue = Catalogue();
    if (request_.json) {
        catalogue.PrintJson(out_);
    } else {
        catalogue.PrintText(out_);
    }
    return LastFailureCode;
}

int CCorvanev3App::Convert(const std::vector<std::string>& operands)
{
    NullProgressSink progress;
    UserProgram image(progress);
    // The block size, base and range recorder are set before Load, since loading is what uses
    // them; `filled` is read only after it.
    image.requestedBlockSize = kConvertBlockSize;
    image.binaryBase = request_.binaryBase;
    AddressRanges filled;
    image.writtenRanges = &filled;
    try {
        image.Load(operands[0]);
        // The order matters: the warning speaks of what the file will be and comes before the
        // possibly large write, while the note on the start address follows Save and is left out
        // when saving throws.
        WarnOfSparseBinary(image, filled, operands[1]);
        image.Save(operands[1]);
        NoteBinaryStart(image, operands[1]);
    } catch (const CorvaneException& failure) {
        err_ << "corvane: " << failure.Summary() << "\n";
    }
    return LastFailureCode;
}

void CCorvanev3App::WarnOfSparseBinary(const UserProgram& image, const AddressRanges& filled,
                                       const std::string& output)
{
    const auto fileType = image.CreateFileType(output);
    // An empty image has no lowest or highest address to measure, so it must be sorted out before
    // the size is worked out. The output's file type, not its name, decides whether gaps matter.
    if (image.IsEmpty() || !dynamic_cast<const FileTypeBIN*>(fileType.get())) {
        return;
    }
    // A binary file holds every byte from the lowest address to the highest.
    const uint64_t size = uint64_t{image.HighestAddress()} - image.LowestAddress() + 1;
    const uint64_t data = filled.TotalBytes();
    // Both conditions must hold. With 16 bytes at 0 and 16 at 0x200000 the size is 2097168 and the
    // data 32, so the warning appears and says 2.0 MiB. A file exactly half full gets none.
    if (size >= kSparseWarningSize && data < size / 2) {
        char mebibytes[32];
        std::snprintf(mebibytes, sizeof mebibytes, "%.1f", static_cast<double>(size) / (1 << 20));
        err_ << "corvane: warning: " << output << " will be " << size << " bytes (" << mebibytes
             << " MiB), of which " << data << " hold data; the gaps are filled with 0xFF\n";
    }
}

void CCorvanev3App::NoteBinaryStart(const UserProgram& image, const std::string& output)
{
    const auto fileType = image.CreateFileType(output);
    if (!dynamic_cast<const FileTypeBIN*>(fileType.get())) {
        return;
    }
    // The start is lost in the file unless the reader is told it again.
    const uint64_t start = FileTypeBIN::StartAddress(image);
    // A start of 0 is still noted when the image carries a binary base, so a base given on the
    // command line is confirmed.
    if (start != 0 || image.binaryBase) {
        err_ << "corvane: note: " << output << ": " << FileTypeBIN::StartText(image)
             << " A binary file records no address: load it with --bin-base "
             << FileTypeBIN::AddressText(start) << ".\n";
    }
}

int CCorvanev3App::ShowInfo(const std::vector<std::string>& operands)
{
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = kConvertBlockSize;
    image.binaryBase = request_.binaryBase;
    AddressRanges filled;
    image.writtenRanges = &filled;
    try {
        image.Load(operands[0]);
    } catch (const CorvaneException& failure) {
        err_ << "corvane: " << failure.Summary() << "\n";
        // Leaves before anything reaches out_, so a file that fails to load gives an error and no
        // partial listing.
        return LastFailureCode;
    }
    // The ranges the file's records fill, adjacent records merged.
    out_ << operands[0] << ": " << filled.TotalBytes() << " bytes in " << filled.Ranges().size()
         << (filled.Ranges().size() == 1 ? " range\n" : " ranges\n");
    for (const AddressRanges::Range& range : filled.Ranges()) {
        // `end` is one past the last byte, hence the 1 taken off for display: a range with start 0
        // and end 0x200 prints as 0x00000000-0x000001FF with 512 bytes.
        out_ << "  " << Hex(range.start) << "-" << Hex(range.end - 1) << "  "
             << (range.end - range.start) << " bytes\n";
    }
    return LastFailureCode;
}

int CCorvanev3App::SetSimulate(const std::vector<std::string>& operands)
{
    busOptions_.simulate = operands[0];
    // Kept apart from the value so that InstallBus can tell an empty "--simulate=" from an option
    // that was not given, for which the environment variable counts.
    simulateGiven_ = true;
    return 0;
}

int CCorvanev3App::SetSimState(const std::vector<std::string>& operands)
{
    busOptions_.stateDir = operands[0];
    return 0;
}

int CCorvanev3App::SetSimTrace(const std::vector<std::string>& operands)
{
    busOptions_.traceFile = operands[0];
    return 0;
}

int CCorvanev3App::SetSimFast(const std::vector<std::string>&)
{
    busOptions_.fast = true;
    return 0;
}

// The simulation options are checked here and not in their setters, because they may come in any
// order. Commands that need no bus, such as --convert and --info, therefore accept them without
// effect.
bool CCorvanev3App::InstallBus()
{
    if (!simulateGiven_) {
        // The variable is consulted only when the option is absent. getenv returns null for an
        // unset variable, which must not be assigned to a string.
        const char* fromEnvironment = std::getenv("CORVANE_SIMULATE");
        busOptions_.simulate = fromEnvironment ? fromEnvironment : "";
    }
    const bool simulated = !busOptions_.simulate.empty();
    if (!simulated && simulateGiven_) {
        CommandLineError("option '--simulate' needs at least one board");
        return false;
    }
    // By now `simulate` includes the environment variable, so these options are accepted when the
    // boards come from there.
    if (!simulated &&
        (!busOptions_.stateDir.empty() || !busOptions_.traceFile.empty() || busOptions_.fast)) {
        CommandLineError(
            "options '--sim-state', '--sim-trace' and '--sim-fast' need '--simulate' "
            "(or CORVANE_SIMULATE)");
        return false;
    }
    if (!busFactory_) {
        return true;
    }
    try {
        const auto bus = busFactory_(busOptions_);
        InstallDeviceBus(bus);
        // The notice goes to the error stream, which keeps standard output free for the board list
        // or the JSON lines.
        if (const std::string notice = bus->SimulationNotice(); !notice.empty()) {
            err_ << notice << "\n";
        }
    } catch (const std::exception& error) {
        CommandLineError(error.what());
        return false;
    }
    return true;
}

int CCorvanev3App::ListBoards(const std::vector<std::string>&)
{
    if (!InstallBus()) {
        return LastFailureCode;
    }
    // The number of boards that List returns does not enter the exit code, which comes from
    // LastFailureCode.
    BoardLister().List(out_, request_.json);
    return LastFailureCode;
}

int CCorvanev3App::SetHeadless(const std::vector<std::string>&)
{
    request_.headless = true;
    return 0;
}

int CCorvanev3App::SetVerbose(const std::vector<std::string>&)
{
    request_.verbose = true;
    return 0;
}

int CCorvanev3App::SetJson(const std::vector<std::string>&)
{
    request_.json = true;
    return 0;
}

int CCorvanev3App::SetWaitTimeout(const std::vector<std::string>& operands)
{
    const std::string& text = operands[0];
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The comparison with `end` refuses trailing text such as "30s", but an empty string would
    // pass it and needs its own test. Writing !(seconds >= 0) also catches NaN, which `seconds <
    // 0` would let through. The upper limit shuts out infinity and keeps the conversion to
    // milliseconds well within long long.
    if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e9) {
        return CommandLineError("option '--wait-timeout' needs a number of seconds, not '" + text +
                                "'");
    }
    // Adding 0.5 rounds to the nearest millisecond: 0.0006 s becomes 1 ms, 0.0004 s becomes 0.
    // Zero itself is accepted.
    request_.waitTimeoutMs = static_cast<long long>(seconds * 1000 + 0.5);
    return 0;
}

int CCorvanev3App::SetBluetoothDevice(const std::vector<std::string>& operands)
{
    // "--bt-device=" passes Run with an empty value, so the check has to be made here.
    if (operands[0].empty()) {
        return CommandLineError("option '--bt-device' needs the name of a paired device");
    }
    request_.bluetoothDevice = operands[0];
    return 0;
}

int CCorvanev3App::SetReadSize(const std::vector<std::string>& operands)
{
    const std::string& text = operands[0];
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // The base is chosen by the prefix alone, so a leading zero does not mean octal: "010" is 10.
    const std::string digits = hex ? text.substr(2) : text;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look too large.
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // strtoull by itself skips blanks and accepts a sign, turning "-1" into a huge value; the test
    // of the first character refuses both. In decimal, "a1" passes that test but fails the next,
    // since nothing of it is converted.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        end != digits.c_str() + digits.size() || errno == ERANGE || value < 1 ||
        value > 0x7FFFFFFFull) {
        return CommandLineError(
            "option '--read-size' needs a number of bytes from 1 to "
            "2147483647 (decimal or 0x-hexadecimal), not '" +
            text + "'");
    }
    // Stored as decimal text whichever way it was typed: "0x800" becomes "2048".
    request_.readSize = std::to_string(value);
    return 0;
}

int CCorvanev3App::SetBinaryBase(const std::vector<std::string>& operands)
{
    const std::string& text = operands[0];
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // The same checks as in SetReadSize, except that 0 is allowed and the limit is the last 32-bit
    // address, which is what makes the cast below lossless.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        end != digits.c_str() + digits.size() || errno == ERANGE || value > 0xFFFFFFFFull) {
        return CommandLineError(
            "option '--bin-base' needs an address from 0 to 0xFFFFFFFF (decimal or "
            "0x-hexadecimal), not '" +
            text + "'");
    }
    request_.binaryBase = static_cast<uint32_t>(value);
    return 0;
}

int CCorvanev3App::SetVerify(const std::vector<std::string>&)
{
    request_.verify = true;
    return 0;
}

int CCorvanev3App::ReadToFile(const std::vector<std::string>& operands)
{
    // Run calls this after its loop, so a --read-size or --bin-base given later on the line is
    // already in request_.
    request_.readFile = operands[0];
    return RunFrontEnd(FrontEndRequest::Command::Read);
}

int CCorvanev3App::Erase(const std::vector<std::string>&)
{
    return RunFrontEnd(FrontEndRequest::Command::Erase);
}

int CCorvanev3App::RunFrontEnd(FrontEndRequest::Command command)
{
    // The bus must be in place before the front end starts looking for boards, and a bad
    // simulation option should stop the run before any window or prompt appears.
    if (!InstallBus()) {
        return LastFailureCode;
    }
    if (!frontEnd_) {
        err_ << "corvane: no front end in this build; see 'corvane --help'.\n";
        return LastFailureCode;
    }
    request_.command = command;
    // request_ has its own copy of the switches, filled just before it is handed over; later
    // changes to switches_ would not reach the front end.
    request_.switches = switches_;
    const int code = frontEnd_(request_);
    // 8 is the code for a file not found. Run refuses a program file next to a command, so the
    // hint concerns plain write runs. Under --json it is left out, since it is plain text.
    if (code == 8 && switches_.programFileGiven && !request_.json) {
        HintAtMistypedSwitch();
    }
    return code;
}

void CCorvanev3App::HintAtMistypedSwitch()
{
    // "-h" names the file "h": a switch that was mistyped rather than a file that is missing.
    const std::string dashed = "-" + switches_.programFile;
    // Looks for the exact argument with its dash: a missing file that was typed as "h" gets no
    // hint, one typed as "-h" does.
    if (std::find(request_.arguments.begin(), request_.arguments.end(), dashed) !=
        request_.arguments.end()) {
        err_ << "corvane: " << NoSwitchText(dashed) << ", so it named the program file '"
             << switches_.programFile << "'.\nTry 'corvane --help' for more information.\n";
    }
}

std::string CCorvanev3App::NoSwitchText(const std::string& argument)
{
    // Candidates carry their dashes because the argument does too, and both kinds are offered, so
    // a word typed with one dash can be answered with a "--" option. An empty result from
    // ClosestName drops the suggestion.
    std::vector<std::string> names;
    for (const std::string_view name : CCustomCommandLineInfo::SwitchNames()) {
        names.push_back(std::string("-").append(name));
    }
    for (const Option& option : Options()) {
        names.push_back(std::string("--").append(option.name));
    }
    const std::string closest = ClosestName::Find(argument, names);
    return "'" + argument + "' is no switch" +
           (closest.empty() ? std::string() : " (did you mean '" + closest + "'?)");
}

void CCorvanev3App::WarnOfCommandLine(const std::string& id, const std::string& text)
{
    // The warning travels in request_ to the front end, so it has to be added before RunFrontEnd
    // hands the request over.
    if (request_.json) {
        request_.warnings.push_back({id, text});
    } else {
        err_ << "corvane: warning: " << text << "\n";
    }
}
