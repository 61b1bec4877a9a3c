#include "CCorvanev3App.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>

#include "BoardLister.h"
#include "CCustomCommandLineInfo.h"
#include "NullProgressSink.h"
#include "ProgramFolder.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"
#include "UserProgram.h"

namespace {

// Exit code of a command line that cannot be run.
constexpr int kCommandLineFailure = 33;
// Block size of the image behind --convert and --info.
constexpr int32_t kConvertBlockSize = 256;

constexpr std::string_view kUsage =
    "Usage: corvane [SWITCH]... [--verify] [PROGRAM-FILE]\n"
    "       corvane --convert IN OUT\n"
    "       corvane --info FILE\n"
    "       corvane [SWITCH]... [--read-size BYTES] --read FILE\n"
    "       corvane [SWITCH]... --erase\n"
    "       corvane [--simulate BOARDS [--sim-state DIR] [--sim-trace FILE] [--sim-fast]] --list\n"
    "\n"
    "Corvane writes a program file (Intel HEX .hex, Motorola S-record .s19, raw\n"
    "binary .bin) into the chip of a Quennel board. Naming a PROGRAM-FILE runs\n"
    "unattended: wait for the board, write the file, start it, exit.\n"
    "Without a display, or with --headless, Corvane runs on the console: the log goes\n"
    "to standard output, questions and the wait for a board to standard error;\n"
    "Ctrl-C cancels the wait. Without a terminal every question takes the safe\n"
    "answer (OK where that is the only one, otherwise Cancel).\n"
    "\n"
    "Switches (start with '-'; '/' works too when the rest is exactly a switch name,\n"
    "otherwise an argument starting with '/' is a path):\n"
    "  -chip NAME     target chip of a programmer board (value taken verbatim)\n"
    "  -csv FILE      chip table to look the chip up in\n"
    "  -config        write the chip's configuration area as well\n"
    "  -c0 N, -c1 N, -c2 N\n"
    "                 configuration values for the AVR target of the TB5206 board\n"
    "  -pc -volc -hlpic -tiko28 -tiko40 -stproto -stproject -tikodsp16 -pv\n"
    "  -volcdsp16 -kx330 -kx210v9BL -tilecores\n"
    "                 the board the unattended run expects\n"
    "  -BT            only the robot's Bluetooth name and key settings\n"
    "  -pvrename      only the robot rename dialog\n"
    "  -tikoarm -kx1800 -vf -p128 -cfgboot\n"
    "                 accepted for compatibility; no effect\n"
    "Switch names are case-sensitive; a '-' argument that is no switch name names\n"
    "the program file without its '-'.\n"
    "\n"
    "Options:\n";

constexpr std::string_view kExamples =
    "\n"
    "Examples:\n"
    "  corvane -chip 18F4455 -config blink.hex   write blink.hex to an 18F4455\n"
    "  corvane --convert readback.bin readback.hex\n"
    "  corvane --info blink.hex\n"
    "  corvane --wait-timeout 30 -tiko40 blink.hex   give up after 30 s without a board\n"
    "  corvane -tiko40 --read readback.hex           read the chip into readback.hex\n"
    "  corvane --list                            list the attached boards\n"
    "  corvane --simulate \"tiko40;pv,attach=2000\" --sim-trace wire.jsonl -tiko40 blink.hex\n"
    "\n"
    "Simulated boards: BOARDS is a ';'-separated list of boards NAME[,KEY=VALUE]...\n"
    "NAME is a board switch name (pc, volc, hlpic, tiko28, tiko40, stproto,\n"
    "stproject, tikodsp16, pv, volcdsp16, kx330, kx210v9BL, tilecores), one of dspic,\n"
    "armhid, armboot, kx210, kx210v9, tb5201 ... tb5206, test, or a kind number.\n"
    "Keys of every board: attach=MS and detach=MS (when it is plugged in and out),\n"
    "fault=KIND@N[:VALUE]+... (drop, delay:MS, truncate:LEN, corrupt[:BYTE], remove;\n"
    "N counts the board's wire messages from 1: host writes and board replies),\n"
    "access=denied (present but not openable), name=TEXT (name in the trace).\n"
    "Keys of some boards: armhid flash=BYTES (flash size); pv btname=TEXT and\n"
    "btkey=TEXT (the robot's Bluetooth name and key before anything is stored);\n"
    "pc, volc, hlpic, tiko28, tiko40 protect=1 (code protection: reads give zeros),\n"
    "devid=N (the chip's device id bytes), rev=N (its revision bits); armboot\n"
    "chunk=N (read-back data comes in pieces of N bytes); dspic, kx330, tb5202,\n"
    "tb5203, tb5204, tb5206 chip=NAME (33EP256MU806, 33EP512MU810, 33FJ128GP802,\n"
    "30F4011) and devid=N (the identifier the board reports); kx210, kx210v9, tb5201,\n"
    "tb5205 chip=NAME (the PIC16/PIC12/PIC18 in the socket, default 18F4550, none for\n"
    "an empty socket), supply=VOLTS (programming supply, default 12.5), protect=1.\n"
    "The variable CORVANE_SIMULATE stands for --simulate when that is not given.\n"
    "\n"
    "Exit status: 0 on success, otherwise the failure code (33: command line not\n"
    "understood). A failure is reported on standard error as \"<message> (<code>)\".\n";

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

// "<message> (<code>)", followed by ": <detail>" when the failure names what was wrong.
std::string FailureLine(const CorvaneException& failure)
{
    std::string line = failure.message + " (" + std::to_string(failure.code) + ")";
    if (!failure.detail.empty()) {
        line += ": " + failure.detail;
    }
    return line;
}

}  // namespace

CCorvanev3App::CCorvanev3App(const std::string& executablePath, std::ostream& out,
                             std::ostream& err, DeviceBusFactory busFactory,
                             FrontEndRunner frontEnd)
    : out_(out), err_(err), busFactory_(std::move(busFactory)), frontEnd_(std::move(frontEnd))
{
    ProgramFolder = LocateProgramFolder(executablePath);
}

const std::vector<CCorvanev3App::Option>& CCorvanev3App::Options()
{
    static const std::vector<Option> options = {
        {"help", {}, "show this help and exit", &CCorvanev3App::ShowHelp},
        {"version", {}, "show the version and exit", &CCorvanev3App::ShowVersion},
        {"convert",
         {"IN", "OUT"},
         "load IN and save it as OUT, each format chosen by its extension",
         &CCorvanev3App::Convert},
        {"info",
         {"FILE"},
         "load FILE and list the address ranges it fills",
         &CCorvanev3App::ShowInfo},
        {"list",
         {},
         "list the attached boards: kind, name, description, path, hardware id",
         &CCorvanev3App::ListBoards},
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
         "wait for a board, read its chip and save it in FILE (format by extension)",
         &CCorvanev3App::ReadToFile},
        {"read-size",
         {"BYTES"},
         "with --read: how many bytes to read (decimal or 0x-hex); needed by boards that "
         "tell no memory size (ARM)",
         &CCorvanev3App::SetReadSize,
         true},
        {"verify",
         {},
         "after writing, read the chip back and compare (on boards that can read back)",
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
    };
    return options;
}

const CCorvanev3App::Option* CCorvanev3App::FindOption(std::string_view name)
{
    for (const Option& option : Options()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

int CCorvanev3App::Run(const std::vector<std::string>& arguments)
{
    LastFailureCode = 0;
    CCustomCommandLineInfo parser;
    const Option* command = nullptr;
    std::vector<std::string> operands;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (parser.ValuePending() || !argument.starts_with("--")) {
            parser.ParseArgument(argument);
            request_.arguments.push_back(argument);
            continue;
        }
        // "--name VALUE..." or, for an option with one value, "--name=VALUE".
        std::string name = argument.substr(2);
        std::vector<std::string> values;
        const auto equals = name.find('=');
        if (equals != std::string::npos) {
            values.push_back(name.substr(equals + 1));
            name.resize(equals);
        }
        const Option* option = FindOption(name);
        if (!option) {
            return CommandLineError("unrecognised option '" + argument + "'");
        }
        if (equals != std::string::npos && option->operands.size() != 1) {
            return CommandLineError("option '--" + name + "' takes no '=' value");
        }
        if (equals == std::string::npos) {
            if (arguments.size() - i - 1 < option->operands.size()) {
                return CommandLineError("option '" + argument + "' needs " +
                                        std::to_string(option->operands.size()) + " arguments");
            }
            values.assign(
                arguments.begin() + static_cast<std::ptrdiff_t>(i + 1),
                arguments.begin() + static_cast<std::ptrdiff_t>(i + 1 + option->operands.size()));
            i += option->operands.size();
        }
        if (option->setting) {
            if ((this->*option->run)(values) != 0) {
                return LastFailureCode;
            }
            continue;
        }
        if (command) {
            return CommandLineError("options '--" + std::string(command->name) + "' and '" +
                                    argument + "' cannot be combined");
        }
        command = option;
        operands = std::move(values);
    }
    switches_ = parser.Switches();
    if (!command) {
        return RunFrontEnd();
    }
    if (switches_.programFileGiven) {
        return CommandLineError("unexpected argument '" + switches_.programFile + "'");
    }
    return (this->*command->run)(operands);
}

int CCorvanev3App::CommandLineError(const std::string& text)
{
    err_ << "corvane: " << text << "\nTry 'corvane --help' for more information.\n";
    LastFailureCode = kCommandLineFailure;
    return LastFailureCode;
}

int CCorvanev3App::ShowHelp(const std::vector<std::string>&)
{
    out_ << kUsage;
    for (const Option& option : Options()) {
        std::string left = "  --" + std::string(option.name);
        for (const std::string_view operand : option.operands) {
            left += " " + std::string(operand);
        }
        left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
        out_ << left << option.help << "\n";
    }
    out_ << kExamples;
    return LastFailureCode;
}

int CCorvanev3App::ShowVersion(const std::vector<std::string>&)
{
    out_ << GetVersionString() << "\n";
    return LastFailureCode;
}

int CCorvanev3App::Convert(const std::vector<std::string>& operands)
{
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = kConvertBlockSize;
    try {
        image.Load(operands[0]);
        image.Save(operands[1]);
    } catch (const CorvaneException& failure) {
        err_ << FailureLine(failure) << "\n";
    }
    return LastFailureCode;
}

int CCorvanev3App::ShowInfo(const std::vector<std::string>& operands)
{
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = kConvertBlockSize;
    try {
        image.Load(operands[0]);
    } catch (const CorvaneException& failure) {
        err_ << FailureLine(failure) << "\n";
        return LastFailureCode;
    }
    const auto& blocks = image.Blocks();
    out_ << operands[0] << ": " << blocks.size() << " blocks of " << kConvertBlockSize
         << " bytes\n";
    // Adjacent blocks are shown as one range.
    for (size_t first = 0; first < blocks.size();) {
        size_t last = first;
        while (last + 1 < blocks.size() && blocks[last + 1]->start == blocks[last]->end) {
            ++last;
        }
        const uint64_t start = blocks[first]->start;
        const uint64_t end = blocks[last]->end;
        out_ << "  " << Hex(start) << "-" << Hex(end - 1) << "  " << (end - start) << " bytes\n";
        first = last + 1;
    }
    return LastFailureCode;
}

int CCorvanev3App::SetSimulate(const std::vector<std::string>& operands)
{
    busOptions_.simulate = operands[0];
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

bool CCorvanev3App::InstallBus()
{
    if (!simulateGiven_) {
        const char* fromEnvironment = std::getenv("CORVANE_SIMULATE");
        busOptions_.simulate = fromEnvironment ? fromEnvironment : "";
    }
    const bool simulated = !busOptions_.simulate.empty();
    if (!simulated && simulateGiven_) {
        CommandLineError("option '--simulate' needs at least one board");
        return false;
    }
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
        InstallDeviceBus(busFactory_(busOptions_));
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
    BoardLister().List(out_);
    return LastFailureCode;
}

int CCorvanev3App::SetHeadless(const std::vector<std::string>&)
{
    request_.headless = true;
    return 0;
}

int CCorvanev3App::SetWaitTimeout(const std::vector<std::string>& operands)
{
    const std::string& text = operands[0];
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e9) {
        return CommandLineError("option '--wait-timeout' needs a number of seconds, not '" + text +
                                "'");
    }
    request_.waitTimeoutMs = static_cast<long long>(seconds * 1000 + 0.5);
    return 0;
}

int CCorvanev3App::SetReadSize(const std::vector<std::string>& operands)
{
    const std::string& text = operands[0];
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        end != digits.c_str() + digits.size() || errno == ERANGE || value < 1 ||
        value > 0x7FFFFFFFull) {
        return CommandLineError(
            "option '--read-size' needs a number of bytes from 1 to "
            "2147483647 (decimal or 0x-hexadecimal), not '" +
            text + "'");
    }
    request_.readSize = std::to_string(value);
    return 0;
}

int CCorvanev3App::SetVerify(const std::vector<std::string>&)
{
    request_.verify = true;
    return 0;
}

int CCorvanev3App::ReadToFile(const std::vector<std::string>& operands)
{
    request_.readFile = operands[0];
    return RunFrontEnd(FrontEndRequest::Command::Read);
}

int CCorvanev3App::Erase(const std::vector<std::string>&)
{
    return RunFrontEnd(FrontEndRequest::Command::Erase);
}

int CCorvanev3App::RunFrontEnd(FrontEndRequest::Command command)
{
    if (!InstallBus()) {
        return LastFailureCode;
    }
    if (!frontEnd_) {
        err_ << "corvane: no front end in this build; see 'corvane --help'.\n";
        return LastFailureCode;
    }
    request_.command = command;
    request_.switches = switches_;
    return frontEnd_(request_);
}
