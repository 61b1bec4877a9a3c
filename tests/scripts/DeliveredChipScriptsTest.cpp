/*
 * Cross-checks three delivered files: the 8-bit chip table, the profile that names the scripts of
 * a chip, and the XML data that holds scripts and schemes. The test goes from chip to script name
 * to script, checks the commands with CheckCommands(), and collects the names it met. It then
 * walks the XML data the other way and reports entries whose name was not collected, so the second
 * pass depends on the first having run to its end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "scripts/DeliveredScripts.h"
#include "scripts/ParseCsvFile.h"
#include "scripts/ProfileStringReader.h"

namespace {

// Has a section for a chip, with the keys "erase", "prog", "config" and "data" naming its scripts.
const std::string kChipScripts = CORVANE_BINARY_DIR "/ppp_chip_script.cfg";

// Checks every command below `parent`: a known command letter, and "a0"/"a1" that expand to
// numbers where the command takes them.
void CheckCommands(const XMLElement* parent, const std::string& script)
{
    // Sample values for the macros that arguments may use: 4660 is 0x1234 and 15728640 is
    // 0xF00000. The check is that an argument expands to a number, not which number it is.
    QnExpanderStd macros;
    macros.Define("word", "4660");
    macros.Define("delay", "10");
    macros.Define("addr", "15728640");
    for (const XMLElement* cmd = parent->firstChild; cmd; cmd = cmd->nextSibling) {
        if (cmd->name.empty()) {
            continue;  // text
        }
        const std::string name = XMLTokens::GetAttribute(cmd, "name");
        ASSERT_FALSE(name.empty()) << script;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        // A failed ASSERT leaves just this call, so after a bad command inside a loop the caller
        // still goes on with the commands that follow the loop.
        ASSERT_NE(std::string("ABCDLPSWZ").find(letter), std::string::npos) << script << ": " << name;
        // A loop holds commands of its own, which are checked by recursion to any depth. Its a0
        // and a1 are not checked.
        if (letter == 'L') {
            ASSERT_NE(cmd->firstChild, nullptr) << script << ": an empty loop ends the script";
            CheckCommands(cmd, script);
            continue;
        }
        // An absent a1 is accepted for any command, an absent a0 just for S. For the other letters
        // an empty a0 goes on to Number() and has to expand.
        for (const char* argument : {"a0", "a1"}) {
            const std::string text = XMLTokens::GetAttribute(cmd, argument);
            if (text.empty() && (std::string(argument) == "a1" || letter == 'S')) {
                continue;
            }
            EXPECT_TRUE(DeliveredScripts::Number(text, macros)) << script << ": " << name << " "
                                                          << argument << "=" << text;
        }
    }
}

// Every chip of the chip table has its scripts, and they read and expand as the programmer
// boards' interpreter reads them; every script and scheme of the file is used.
TEST(DeliveredChipScripts, EveryChipHasItsScriptsAndTheyParseAndExpand)
{
    DeliveredScripts scripts;
    ASSERT_NE(scripts.Root(), nullptr) << "ppp_script_data.cfg does not parse";
    std::vector<std::string> chips;
    ParseCsvFile().ListColumn(CORVANE_BINARY_DIR "/8bConfigData.csv", chips, 1);
    ASSERT_FALSE(chips.empty());
    std::set<std::string> used;
    for (const std::string& chip : chips) {
        // The name decides the family, and the rules below differ by it: a PIC18 has no "config"
        // script and its "prog" script has no scheme.
        const bool pic18 = chip.starts_with("18F");
        for (const char* key : {"erase", "prog", "config", "data"}) {
            const std::string name = ProfileStringReader::Read(kChipScripts, chip, key, 30);
            if (pic18 && std::string(key) == "config") {
                EXPECT_EQ(name, "") << chip << ": the driver writes PIC18 configuration itself";
                continue;
            }
            ASSERT_FALSE(name.empty()) << chip << " has no " << key << " script";
            const XMLElement* script = scripts.Find("scripts.script", name);
            ASSERT_NE(script, nullptr) << chip << ": no script " << name;
            used.insert(name);
            // A script may leave the loop step out; when it is given, 2 is the sole value
            // accepted.
            const std::string step = XMLTokens::GetAttribute(script, "loopstep");
            EXPECT_TRUE(step.empty() || step == "2") << name;
            // 14-bit program memory goes in blocks through the scheme of the same name.
            const bool blockMode = !pic18 && std::string(key) == "prog";
            // Checked both ways: a 14-bit "prog" script without a scheme fails, and so does any
            // other script that has one.
            EXPECT_EQ(scripts.Find("scripts.scheme", name) != nullptr, blockMode) << name;
            if (blockMode) {
                const auto bytes = scripts.SchemeBytes(name);
                EXPECT_FALSE(bytes.empty()) << name;
                EXPECT_LE(bytes.size(), std::size_t{ProgrammerBoard::kMaxSchemeBytes})
                    << name;
            }
            // The erase section begins without programming mode: its script enters it.
            if (std::string(key) == "erase") {
                // Text between the elements is a node with an empty name, so it is skipped to
                // reach the first real command.
                const XMLElement* first = script->firstChild;
                while (first && first->name.empty()) {
                    first = first->nextSibling;
                }
                ASSERT_NE(first, nullptr) << name;
                EXPECT_EQ(XMLTokens::GetAttribute(first, "name"), "P") << name;
                EXPECT_EQ(XMLTokens::GetAttribute(first, "a0"), "1") << name;
            }
            CheckCommands(script, name);
        }
    }
    // Schemes carry the names of their scripts, so the one set of used names serves for both
    // kinds.
    for (const char* path : {"scripts.script", "scripts.scheme"}) {
        for (const XMLElement* e = XMLTokens::FindPath(scripts.Root(), path); e;
             e = XMLTokens::NextNamed(e)) {
            const std::string name = XMLTokens::GetAttribute(e, "name");
            // One character less than the length of 30 that is passed when the names are read from
            // the profile above.
            EXPECT_LE(name.size(), 29u) << name;
            EXPECT_TRUE(used.contains(name)) << name << " is used by no chip";
        }
    }
}

}  // namespace
