#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "BoardSurvey.h"
#include "CommandLineSwitches.h"
#include "DeviceBusOptions.h"
#include "FrontEndRequest.h"

class AddressRanges;
class UserProgram;

// The application object: reads the command line and runs what it asks for.
//
// Arguments of the GNU form "--name" are looked up in a table of options (see
// Options() in the .cpp); everything else goes to the switch parser. An option
// that is a command (--help, --convert, ...) runs instead of the front end; to
// add one, add a row to the table and a handler. An option marked as a setting (--simulate,
// --sim-state...) only records its value and combines with anything.
class BoardCatalogue;

class CCorvanev3App {
public:
    // Works out ProgramFolder from the executable's path. `busFactory` makes the device bus the
    // command line asks for; without one the bus installed for the process stays. `frontEnd`
    // runs the window or the console. `survey` tells which board kinds the build supports (for
    // --help and --boards); without one none are listed.
    CCorvanev3App(const std::string& executablePath, std::ostream& out, std::ostream& err,
                  DeviceBusFactory busFactory = {}, FrontEndRunner frontEnd = {},
                  BoardSurvey survey = {});

    // Runs for the arguments after the program name; returns the exit code,
    // which is LastFailureCode.
    int Run(const std::vector<std::string>& arguments);

    const CommandLineSwitches& Switches() const { return switches_; }

private:
    using Handler = int (CCorvanev3App::*)(const std::vector<std::string>& operands);
    struct Option {
        std::string_view name;
        // Names of the operands that follow the option, as --help shows them.
        std::vector<std::string_view> operands;
        std::string_view help;
        Handler run;
        // Records a value for the run instead of being the command that runs.
        bool setting = false;
    };
    static const std::vector<Option>& Options();
    static const Option* FindOption(std::string_view name);
    // --help and --version, which may be given together.
    static bool IsInformation(const Option& option);
    BoardCatalogue Catalogue() const;

    int ShowHelp(const std::vector<std::string>& operands);
    int ShowVersion(const std::vector<std::string>& operands);
    int Convert(const std::vector<std::string>& operands);
    int ShowInfo(const std::vector<std::string>& operands);
    // Warns on the error stream when `output` is a binary file that would be mostly 0xFF gap.
    void WarnOfSparseBinary(const UserProgram& image, const AddressRanges& filled,
                            const std::string& output);
    // After --convert to a binary file: says where it starts when that is not 0, since the file
    // does not keep it.
    void NoteBinaryStart(const UserProgram& image, const std::string& output);
    int ListBoards(const std::vector<std::string>& operands);
    int ShowBoards(const std::vector<std::string>& operands);
    int SetVerbose(const std::vector<std::string>& operands);
    int SetJson(const std::vector<std::string>& operands);
    int SetSimulate(const std::vector<std::string>& operands);
    int SetSimState(const std::vector<std::string>& operands);
    int SetSimTrace(const std::vector<std::string>& operands);
    int SetSimFast(const std::vector<std::string>& operands);
    int SetHeadless(const std::vector<std::string>& operands);
    int SetWaitTimeout(const std::vector<std::string>& operands);
    int SetBluetoothDevice(const std::vector<std::string>& operands);
    int SetReadSize(const std::vector<std::string>& operands);
    int SetVerify(const std::vector<std::string>& operands);
    int SetBinaryBase(const std::vector<std::string>& operands);
    int ReadToFile(const std::vector<std::string>& operands);
    int Erase(const std::vector<std::string>& operands);
    // Installs the bus the options ask for; false (after reporting) when they are wrong.
    bool InstallBus();
    int RunFrontEnd(FrontEndRequest::Command command = FrontEndRequest::Command::Run);
    int CommandLineError(const std::string& text);
    // After failure 8: says when the missing program file was a mistyped switch.
    void HintAtMistypedSwitch();
    // "'-tiko4O' is no switch (did you mean '-tiko40'?)": names the closest switch or option.
    static std::string NoSwitchText(const std::string& argument);
    // A warning about the command line: on the error stream now, or with --json as an event of
    // the run (`id` names its kind).
    void WarnOfCommandLine(const std::string& id, const std::string& text);

    std::ostream& out_;
    std::ostream& err_;
    CommandLineSwitches switches_;
    DeviceBusFactory busFactory_;
    DeviceBusOptions busOptions_;
    bool simulateGiven_ = false;
    FrontEndRunner frontEnd_;
    FrontEndRequest request_;
    BoardSurvey survey_;
    // The first of --help and --version when both are given.
    const Option* informationFirst_ = nullptr;
};
