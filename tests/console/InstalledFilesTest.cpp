// What cmake --install puts in place, and the files beside the program that must agree with it:
// the manual page against --help, the shell completion against the program it completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "BuildInfo.h"
#include "CCustomCommandLineInfo.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

const std::string kSource = CORVANE_SOURCE_DIR;
const std::string kProgram = std::string(CORVANE_BINARY_DIR) + "/corvane";

// Every match of group 1 of `pattern` in `text`.
std::set<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

// The lines of a manual page that set words in bold (.B and .BI): entries, synopsis, examples.
std::string ManualEntries(const std::string& manual)
{
    std::string entries;
    std::istringstream lines(manual);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".B ") || line.starts_with(".BI ")) {
            entries += line.substr(line.find(' ')) + "\n";
        }
    }
    return entries;
}

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

}  // namespace

// The manual page is kept by hand; this keeps it from drifting away from --help.
TEST(ManualPage, DocumentsEveryOptionAndSwitchThatHelpOffers)
{
    const std::string help = RunCorvane({"--help"}).out;
    // troff writes '-' as "\-".
    std::string manual = ReadFile(kSource + "/docs/corvane.1");
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");

    // Options: the same set in both (those of the options table).
    const auto helpOptions = Matches(help, R"((?:^|\n)  (--[a-z][-a-z]*))");
    const auto manualOptions = Matches(ManualEntries(manual), R"((?:^|[ "])(--[a-z][-a-z]*))");
    EXPECT_GE(helpOptions.size(), 15u);
    EXPECT_EQ(helpOptions, manualOptions)
        << "every option of --help has an entry in docs/corvane.1 (and no other)";

    // Switches: each one --help offers is documented; the page names only switches that exist.
    const auto helpSwitches = Matches(help, R"((?:^|\n|[ ])(-[A-Za-z][A-Za-z0-9]*)\b)");
    const auto manualSwitches =
        Matches(ManualEntries(manual), R"((?:^|[ "])(-[A-Za-z][A-Za-z0-9]*)\b)");
    std::set<std::string> known;
    for (const std::string_view name : CCustomCommandLineInfo::SwitchNames()) {
        known.insert("-" + std::string(name));
    }
    for (const std::string& name : helpSwitches) {
        if (known.contains(name)) {
            EXPECT_TRUE(manualSwitches.contains(name)) << name << " is missing in docs/corvane.1";
        }
    }
    for (const std::string& name : manualSwitches) {
        EXPECT_TRUE(known.contains(name)) << name << " in docs/corvane.1 is no switch";
    }
    EXPECT_TRUE(helpSwitches.contains("-tiko40"));

    // The exit status section lists the same codes.
    for (const char* code :
         {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 33\n", "\n.B 70\n", "\n.B 130, 143\n"}) {
        EXPECT_NE(manual.find(code), std::string::npos) << code;
    }
    for (const char* code : {"  0 ", "  1 ", "  2 ", "  33 ", "  70 ", "  130, 143 "}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
}

TEST(ManualPage, FormatsWithoutWarnings)
{
    if (Shell("command -v groff >/dev/null") != 0) {
        GTEST_SKIP() << "groff (Debian package groff-base) is not installed";
    }
    TempDir dir;
    const std::string warnings = dir.File("warnings");
    EXPECT_EQ(Shell("groff -man -Tutf8 -ww -z " + Quote(kSource + "/docs/corvane.1") + " 2>" +
                    Quote(warnings)),
              0);
    EXPECT_EQ(ReadFile(warnings), "");
}

// The bash completion asks the program it completes, so a new board or option needs no edit.
TEST(ShellCompletion, BashCompletesOptionsSimulatedBoardsAndProgramFiles)
{
    const std::string library = "/usr/share/bash-completion/bash_completion";
    if (!std::filesystem::exists(library)) {
        GTEST_SKIP() << "bash-completion is not installed";
    }
    TempDir dir;
    WriteFile(dir.File("blink.hex"), "");
    WriteFile(dir.File("notes.txt"), "");
    const std::string script = dir.File("complete.sh");
    WriteFile(script, "source " + library + "\nsource " +
                          Quote(kSource + "/data/completions/corvane") +
                          R"(
complete_line() {
  COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _corvane "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  echo "${COMPREPLY[*]}"
}
cd )" + Quote(dir.Path().string()) +
                          "\ncomplete_line " + kProgram + " --bo\ncomplete_line " + kProgram +
                          " --simulate tiko4\ncomplete_line " + kProgram + " -tiko40 \"\"\n");
    const std::string output = dir.File("output");
    ASSERT_EQ(Shell("bash " + Quote(script) + " >" + Quote(output)), 0);
    EXPECT_EQ(ReadFile(output), "--boards\ntiko40\nblink.hex\n");
}

namespace {

// The program's own simulator table, which --help and both completions offer.
std::set<std::string> SimulatorNames()
{
    std::set<std::string> names;
    for (const SimulatedBoardRegistry::Entry& entry : SimulatedBoardRegistry::Entries()) {
        if (entry.factory) {
            names.insert(entry.name);
        }
    }
    return names;
}

std::set<std::string> Words(const std::string& text)
{
    std::set<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        words.insert(word);
    }
    return words;
}

}  // namespace

// --help names every switch of the parser's table and every simulator of the registry; the manual
// page documents the same switches; the bash and zsh completions offer every simulator.
TEST(ShellCompletion, HelpManualAndCompletionsOfferTheProgramsSwitchesAndSimulators)
{
    const std::string help = RunCorvane({"--help"}).out;
    std::string manual = ReadFile(kSource + "/docs/corvane.1");
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    const auto helpSwitches = Matches(help, R"((?:^|\n|[ ])(-[A-Za-z][A-Za-z0-9]*)\b)");
    const auto manualSwitches =
        Matches(ManualEntries(manual), R"((?:^|[ "])(-[A-Za-z][A-Za-z0-9]*)\b)");
    for (const std::string_view name : CCustomCommandLineInfo::SwitchNames()) {
        const std::string dashed = "-" + std::string(name);
        EXPECT_TRUE(helpSwitches.contains(dashed)) << dashed << " is missing in --help";
        EXPECT_TRUE(manualSwitches.contains(dashed)) << dashed << " is missing in the manual";
    }

    const std::set<std::string> simulators = SimulatorNames();
    ASSERT_TRUE(simulators.contains("pvbt"));
    const std::string simulatorText =
        help.substr(help.find("NAME is one of"), help.find("Keys of every board") -
                                                       help.find("NAME is one of"));
    std::set<std::string> inHelp;
    for (std::string word : Words(simulatorText)) {
        if (!word.empty() && word.back() == ',') {
            word.pop_back();
        }
        inHelp.insert(word);
    }
    for (const std::string& name : simulators) {
        EXPECT_TRUE(inHelp.contains(name)) << name << " is missing in --help";
    }

    TempDir dir;
    const std::string library = "/usr/share/bash-completion/bash_completion";
    if (std::filesystem::exists(library)) {
        const std::string script = dir.File("bash.sh");
        WriteFile(script, "source " + library + "\nsource " +
                              Quote(kSource + "/data/completions/corvane") + R"(
COMP_LINE="$1 --simulate "; COMP_POINT=${#COMP_LINE}
COMP_WORDS=("$1" --simulate ""); COMP_CWORD=2
COMPREPLY=()
_corvane "$1" "" --simulate
echo "${COMPREPLY[*]}"
)");
        const std::string output = dir.File("bash-output");
        ASSERT_EQ(Shell("bash " + Quote(script) + " " + Quote(kProgram) + " >" + Quote(output)), 0);
        EXPECT_EQ(Words(ReadFile(output)), simulators) << "bash";
    }
    if (Shell("command -v zsh >/dev/null") == 0) {
        // The completion function's body runs with compadd and compset standing in for zsh's
        // completion system: compadd prints what it is offered.
        const std::string script = dir.File("zsh.sh");
        WriteFile(script, "compadd() { [[ $1 == -a ]] && print -l ${(P)2} }\n"
                          "compset() { return 1 }\n"
                          "_message() { }\n_files() { }\n"
                          "words=(" + kProgram + " --simulate '')\nCURRENT=3\nPREFIX=\n"
                          "source " + Quote(kSource + "/data/completions/_corvane") + "\n");
        const std::string output = dir.File("zsh-output");
        ASSERT_EQ(Shell("zsh -f " + Quote(script) + " >" + Quote(output)), 0);
        EXPECT_EQ(Words(ReadFile(output)), simulators) << "zsh";
    }
}

TEST(ShellCompletion, ZshScriptParses)
{
    if (Shell("command -v zsh >/dev/null") != 0) {
        GTEST_SKIP() << "zsh is not installed";
    }
    EXPECT_EQ(Shell("zsh -n " + Quote(kSource + "/data/completions/_corvane")), 0);
}

// cmake --install into a scratch prefix: every installed file is there, and the installed
// program finds its data files in share/corvane.
TEST(InstalledTree, HoldsProgramDataRuleManualCompletionAndDocs)
{
    TempDir prefix;
    ASSERT_EQ(Shell("cmake --install " + Quote(CORVANE_BINARY_DIR) + " --prefix " +
                    Quote(prefix.Path().string()) + " >/dev/null"),
              0);
    for (const char* file :
         {"bin/corvane", "share/corvane/8bConfigData.csv", "share/corvane/16bConfigData.csv",
          "lib/udev/rules.d/60-corvane.rules", "share/man/man1/corvane.1.gz",
          "share/bash-completion/completions/corvane", "share/zsh/vendor-completions/_corvane",
          "share/doc/corvane/README.md", "share/doc/corvane/chip-tables.md",
          "share/doc/corvane/copyright", "share/doc/corvane/changelog.Debian.gz",
          "share/doc/corvane/examples/blink.hex", "share/doc/corvane/examples/blink.asm"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix.File(file))) << file;
    }
    EXPECT_EQ(Shell("gzip -dc " + Quote(prefix.File("share/man/man1/corvane.1.gz")) +
                    " | cmp -s - " + Quote(kSource + "/docs/corvane.1")),
              0);
    const std::string out = prefix.File("boards");
    ASSERT_EQ(Shell(Quote(prefix.File("bin/corvane")) + " --boards >" + Quote(out)), 0);
    EXPECT_EQ(ReadFile(out).find("KIND  NAME"), 0u) << ReadFile(out);

    // The installed program finds its windows' module; without it, a run with a display goes on
    // on the console and says why.
    const std::string module = prefix.File(CORVANE_MODULE_INSTALL_DIR "/libcorvane-qt.so");
    ASSERT_TRUE(std::filesystem::is_regular_file(module)) << module;
    WriteFile(prefix.File("blink.hex"), ":020800000E00E8\n:00000001FF\n");
    const std::string windowsRun =
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" +
        Quote(prefix.File("config")) + " XDG_RUNTIME_DIR=" + Quote(prefix.Path().string()) + " " +
        Quote(prefix.File("bin/corvane")) + " --simulate tiko40 --sim-fast -tiko40 " +
        Quote(prefix.File("blink.hex")) + " >" + Quote(out) + " 2>&1";
    ASSERT_EQ(Shell(windowsRun), 0) << ReadFile(out);
    EXPECT_EQ(ReadFile(out).find("cannot be shown"), std::string::npos) << ReadFile(out);
    std::filesystem::remove(module);
    ASSERT_EQ(Shell(windowsRun), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("corvane: the windows cannot be shown (no libcorvane-qt.so at "),
              std::string::npos)
        << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("File sent!"), std::string::npos) << ReadFile(out);
}

// Where udevd is not running (a container, a chroot), installing and removing the package say
// nothing and leave udevadm alone: there is no udevd to tell, and it reads the rule when it starts.
TEST(DebianPackage, MaintainerScriptsAreQuietWithoutUdevd)
{
    if (std::filesystem::exists("/run/udev/control")) {
        GTEST_SKIP() << "udevd runs here";
    }
    TempDir dir;
    // A udevadm that says it was called.
    WriteFile(dir.File("udevadm"), "#!/bin/sh\necho \"udevadm $*\" >&2\nexit 1\n");
    std::filesystem::permissions(dir.File("udevadm"), std::filesystem::perms::owner_all);
    for (const auto& [script, action] : {std::pair{"postinst", "configure"}, {"postrm", "remove"}}) {
        const std::string output = dir.File(std::string(script) + ".out");
        EXPECT_EQ(Shell("PATH=" + Quote(dir.Path().string()) + ":$PATH sh " +
                        Quote(kSource + "/packaging/" + script) + " " + action + " >" +
                        Quote(output) + " 2>&1"),
                  0)
            << script;
        EXPECT_EQ(ReadFile(output), "") << script;
    }
}

// Relocations are all resolved at start and then read-only, as Debian's hardening asks.
TEST(DebianPackage, ProgramIsLinkedWithBindNow)
{
    if (Shell("command -v readelf >/dev/null") != 0) {
        GTEST_SKIP() << "readelf (binutils) is not installed";
    }
    TempDir dir;
    const std::string dynamic = dir.File("dynamic");
    ASSERT_EQ(Shell("readelf -d " + Quote(kProgram) + " >" + Quote(dynamic)), 0);
    EXPECT_NE(ReadFile(dynamic).find("BIND_NOW"), std::string::npos) << ReadFile(dynamic);
    EXPECT_EQ(Shell("readelf -l " + Quote(kProgram) + " | grep -q GNU_RELRO"), 0);
}
