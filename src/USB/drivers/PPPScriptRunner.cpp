/*
 * Programs a chip by running XML scripts whose commands drive the programmer board. ProcessScript
 * handles one section: it looks up the chip's scheme and script, uploads the scheme where one
 * applies, and picks a walk over program, configuration or EEPROM data. A walk runs the script
 * once per word and moves the chip's address along, except that program data goes out in packets
 * once a scheme is uploaded. A script with loop step 0 runs once and does its own looping.
 * InterpretScript keeps the state of one run, and RunCommand carries out single commands and can
 * end a loop through that state.
 */
#include "USB/drivers/PPPScriptRunner.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "ProgramBlock.h"
#include "ProgramFolder.h"
#include "USB/drivers/USBPPPDriver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/WriteContext.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "scripts/AsciiCase.h"
#include "scripts/ParseCsvFile.h"
#include "scripts/ProfileStringReader.h"
#include "scripts/QnExpanderStd.h"
#include "scripts/XMLTokens.h"

namespace {

using namespace ProgrammerBoard;

constexpr const char* kScriptFile = "ppp_script_data.cfg";
constexpr const char* kChipScriptFile = "ppp_chip_script.cfg";
constexpr std::size_t kNameBuffer = 30;
// Indexed by section number, so the order has to agree with the section constants below: 1 is
// "prog", 2 is "config", 3 is "data".
constexpr std::array<const char*, 4> kSectionKeys = {"erase", "prog", "config", "data"};
constexpr int kProgramSection = 1;
constexpr int kConfigSection = 2;
constexpr int kEepromSection = 3;
constexpr int kMaxLoopStep = 4;
constexpr std::uint64_t kAddressLimit = 0xFFFFFF;
constexpr int kPageBytes = 256;
constexpr int kDefaultDelay = 10;

// The scheme keywords and their board codes.
struct Keyword {
    const char* name;
    int code;
};
constexpr Keyword kSchemeKeywords[] = {
    {"qncmd16f", 0},
    {"qncmd16f_load", 1},
    {"qncmd16f_read", 2},
    {"qncmd18f_load", 3},
    {"qncmd18f_read", 4},
    {"qncmd30f_six", 5},
    {"qncmd30f_regout", 6},
    {"qncmd30f_exec_load", 7},
    {"qncmd30f_exec_read", 8},
    {"qncmdquennel", 9},
    {"qncmdendofscheme", 10},
    {"qn_cmd_delay_1us", 16},
    {"qn_cmd_delay_10us", 17},
    {"qn_cmd_delay_100us", 18},
    {"qn_cmd_delay_1ms", 19},
    {"qn_cmd_delay_10ms", 20},
    {"qn_cmd_delay_100ms", 21},
    {"qn_cmd_progmode_on", 64},
    {"qn_cmd_progmode_off", 65},
    {"qn_cmd_check_addr", 67},
    {"qn_cmd_load_word_x", 68},
    {"qn_cmd_read_word_x", 69},
};

// Leading digits of `text` from `position` in `base`; 0 without any.
std::uint32_t LeadingNumber(const std::string& text, std::size_t position, int base)
{
    // Stops at the first character that is no digit of the base: "12ab" gives 12 in base 10 and
    // 0x12AB in base 16. A value beyond 32 bits wraps around.
    std::uint32_t value = 0;
    for (; position < text.size(); ++position) {
        const char c = AsciiCase::Lower(text[position]);
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            break;
        }
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// `count` bytes (little-endian) from `read(offset + i)`.
template <class Read>
std::uint64_t WordAt(int count, Read read)
{
    std::uint64_t word = 0;
    // Goes from the highest byte down, so the bytes 34 12 (hex) become 0x1234.
    for (int i = count - 1; i >= 0; --i) {
        word = (word << 8) | read(i);
    }
    return word;
}

}  // namespace

// The state of one script run; InterpretScript starts each run with a new one, so positions and
// limits do not carry over to the next word.
struct PPPScriptRunner::RunState {
    // Image byte address of the next program data; commands 'a' and 'w' move it.
    std::uint64_t address = 0;
    std::size_t eepromBlock = 0;
    // Together with eepromBlock the position of the next EEPROM byte: 's' moves both, 'b' only
    // reads them.
    int eepromOffset = 0;
    // Set by RunCommand to leave the loop around the command; InterpretScript clears it.
    bool endLoop = false;
    long loopPasses = 0;
    long waitedMs = 0;
};

PPPScriptRunner::PPPScriptRunner(USBPPPDriver& driver, const ParseCsvFile& chip,
                                 const WriteContext& context, DeviceHost* host)
    : driver_(driver), chip_(chip), host_(host), context_(context)
{
}

std::string PPPScriptRunner::GetScriptName(const std::string& chipName, const std::string& key)
{
    std::string name =
        ProfileStringReader::Read(ProgramFolder + kChipScriptFile, chipName, key, kNameBuffer);
    if (name.empty()) {
        CORVANE_FAIL_DETAIL(30, "PPPScriptRunner::GetScriptName",
                            std::string(kChipScriptFile) + ": no \"" + key + "\" script for chip \"" +
                                chipName + "\"");
    }
    return name;
}

const XMLElement* PPPScriptRunner::FindNamed(int section, const XMLElement* tree,
                                             const char* path) const
{
    if (!tree) {
        CORVANE_FAIL(36, "PPPScriptRunner::ProcessScript");
    }
    const std::string name =
        GetScriptName(chip_.chipName, kSectionKeys[static_cast<std::size_t>(section)]);
    // The first element with the name wins, compared without regard to case. No match gives null,
    // which ProcessScript takes as nothing to upload or run, not as a failure.
    for (const XMLElement* element = XMLTokens::FindPath(tree, path); element;
         element = XMLTokens::NextNamed(element)) {
        if (AsciiCase::Equal(XMLTokens::GetAttribute(element, "name"), name)) {
            return element;
        }
    }
    return nullptr;
}

const XMLElement* PPPScriptRunner::GetSchemeFromFile(int section, const XMLElement* tree) const
{
    return FindNamed(section, tree, "scripts.scheme");
}

const XMLElement* PPPScriptRunner::GetScriptFromFile(int section, const XMLElement* tree) const
{
    return FindNamed(section, tree, "scripts.script");
}

// Macros are expanded first, then "0x1F" is read as hex and "31" as decimal, both giving 31. Text
// without a leading digit gives 0. Empty text is failure 41 when mandatory, otherwise 0.
std::uint32_t PPPScriptRunner::GetIntFromScriptLine(const std::string& text,
                                                    QnExpanderStd& expander, bool mandatory)
{
    std::string expanded;
    expander.Expand(text, expanded);
    if (expanded.empty()) {
        if (mandatory) {
            CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::GetIntFromScriptLine",
                                "a script value is missing (\"" + text + "\")");
        }
        return 0;
    }
    if (expanded.size() >= 2 && expanded[0] == '0' && AsciiCase::Lower(expanded[1]) == 'x') {
        return LeadingNumber(expanded, 2, 16);
    }
    return LeadingNumber(expanded, 0, 10);
}

void PPPScriptRunner::DefineSchemeKeywords(QnExpanderStd& expander)
{
    for (const Keyword& keyword : kSchemeKeywords) {
        expander.Define(keyword.name, std::to_string(keyword.code));
    }
}

bool PPPScriptRunner::LoadScheme(const XMLElement* scheme, int section)
{
    QnExpanderStd keywords;
    DefineSchemeKeywords(keywords);
    const std::string name = XMLTokens::GetAttribute(scheme, "name");
    // The driver's scheme grows by appending, so the previous one has to go first.
    driver_.ClearScheme();
    for (const XMLElement* cmd = scheme->firstChild; cmd; cmd = cmd->nextSibling) {
        if (AsciiCase::Equal(cmd->name, "cmd")) {
            const std::uint32_t value =
                GetIntFromScriptLine(XMLTokens::GetAttribute(cmd, "value"), keywords, true);
            driver_.AppendSchemeByte(static_cast<std::uint8_t>(value), name);
        }
    }
    // A scheme without cmd elements is not uploaded, and false makes WalkProgram go word by word.
    if (driver_.SchemeLength() == 0) {
        return false;
    }
    driver_.UploadScheme(section);
    return true;
}

void PPPScriptRunner::ProcessScript(int section)
{
    XMLTokens reader;
    const auto tree = reader.ParseFile(ProgramFolder + kScriptFile);
    if (!tree) {
        CORVANE_FAIL_DETAIL(36, "PPPScriptRunner::ProcessScript",
                            ProgramFolder + kScriptFile + ": missing, unreadable or not well formed");
    }
    // Both point into tree, which therefore has to live until the walk is over.
    const XMLElement* scheme = GetSchemeFromFile(section, tree.get());
    const XMLElement* script = GetScriptFromFile(section, tree.get());
    // A scheme of the configuration section is never uploaded. The result matters to program data
    // alone, where it selects block mode; in the other sections the upload still takes place.
    const bool fileScheme = scheme && section != kConfigSection && LoadScheme(scheme, section);
    if (!script) {
        if (section == kConfigSection) {
            context_.WarnIdsNotWritten(chip_);
        }
        return;
    }
    scriptName_ = XMLTokens::GetAttribute(script, "name");
    const std::string stepText = XMLTokens::GetAttribute(script, "loopstep");
    // LeadingNumber reads no sign, so a minus is taken off here. Missing text and "-0" count as 0,
    // "4" passes, and "-1" and "5" are refused.
    const bool negative = !stepText.empty() && stepText[0] == '-';
    const std::uint32_t step = LeadingNumber(stepText, negative ? 1 : 0, 10);
    if ((negative && step != 0) || step > kMaxLoopStep) {
        CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::ProcessScript",
                            "script \"" + scriptName_ + "\": loopstep " + stepText +
                                " is not 0 to 4");
    }
    const int loopStep = static_cast<int>(step);
    if (section == kConfigSection && loopStep == 0) {
        // Only a walk of configuration memory reaches the ID words.
        context_.WarnIdsNotWritten(chip_);
    }
    // The script runs once with word 0; going over the data is then left to its own loops.
    if (loopStep == 0) {
        InterpretScript(script, 0);
    } else if (section == kProgramSection) {
        WalkProgram(script, loopStep, fileScheme);
    } else if (section == kConfigSection) {
        WalkConfig(script, loopStep);
    } else if (section == kEepromSection) {
        WalkEeprom(script, loopStep);
    } else {
        InterpretScript(script, 0);
    }
}

void PPPScriptRunner::Step()
{
    if (host_) {
        host_->Progress().Step();
        host_->CancelPoint();
    }
}

// address counts image bytes, and step is the number of bytes per word. Both ways depend on the
// blocks coming in ascending order, since the chip's address only moves forward.
void PPPScriptRunner::WalkProgram(const XMLElement* script, int step, bool blockMode)
{
    std::uint64_t address = 0;
    if (blockMode) {
        // 32 bytes per packet with the uploaded scheme; a stretch without program blocks is
        // written blank (sixteen words 0x3FFF), since the board's address only moves forward.
        std::array<std::uint8_t, kBlockBytes> blank;
        for (int i = 0; i < kBlockBytes; i += 2) {
            blank[static_cast<std::size_t>(i)] = 0xFF;
            blank[static_cast<std::size_t>(i) + 1] = 0x3F;
        }
        while (const ProgramBlock* next = context_.ProgramBlockFrom(address)) {
            // A first block at 0x40 gets two blank packets ahead of it, for 0x00 and 0x20.
            for (; address < next->start; address += kBlockBytes) {
                driver_.WriteFlashBlock(blank.data());
            }
            for (; next->Contains(address); address += kBlockBytes) {
                std::array<std::uint8_t, kBlockBytes> data;
                for (int i = 0; i < kBlockBytes; ++i) {
                    std::uint8_t value = context_.ProgramByte(address + static_cast<unsigned>(i));
                    // The odd byte is the upper half of a word; unless the chip is an 18F it keeps
                    // six bits, so 0xFFFF is sent as 0x3FFF.
                    if (!driver_.Is18F() && i % 2 == 1) {
                        value &= 0x3F;
                    }
                    data[static_cast<std::size_t>(i)] = value;
                }
                driver_.WriteFlashBlock(data.data());
                Step();
            }
        }
        return;
    }
    // One script run and one increment per word. Between program blocks the chip's address is
    // moved on by increments alone (the erased words stay blank), so every block is written at
    // its own address.
    for (const ProgramBlock* block : context_.programList) {
        // Two image bytes make one chip address: a gap of 0x20 bytes takes 16 increments.
        for (; address < block->start; address += 2) {
            driver_.SendCommand(IncrementAddress, 0);
        }
        for (; block->Contains(address); address += static_cast<unsigned>(step)) {
            const std::uint64_t word = WordAt(step, [&](int i) {
                return context_.ProgramByte(address + static_cast<unsigned>(i));
            });
            InterpretScript(script, word);
            driver_.SendCommand(IncrementAddress, 0);
            Step();
        }
    }
}

void PPPScriptRunner::WalkConfig(const XMLElement* script, int step)
{
    // Has to come first, because the increments below count from the start of configuration
    // memory.
    driver_.SendCommand(LoadConfiguration, 0x3FFF);
    // Configuration memory starts with the ID words: each that the image holds is written with
    // the configuration script, as the chip programs them like the configuration word.
    const ProgramBlock* block = context_.configBlock;
    const std::uint64_t idStart = WriteContext::Pic16IdStart(chip_);
    // Each position is passed with one increment whether it was written or not, so the chip's
    // address stands at the configuration word when the loop ends.
    for (int i = 0; i < WriteContext::kPic16ConfigWordIndex; ++i) {
        const std::uint64_t at = idStart + 2 * static_cast<unsigned>(i);
        if (i < WriteContext::kIdWords && block && block->Contains(at) &&
            block->Contains(at + 1)) {
            const std::uint64_t word =
                WordAt(step, [&](int k) { return block->data()[at - block->start + static_cast<unsigned>(k)]; });
            // A word of 0xFFFF counts as empty and is passed over.
            if (word != 0xFFFF) {
                InterpretScript(script, word);
            }
        }
        driver_.SendCommand(IncrementAddress, 0);
    }
    if (!block) {
        return;
    }
    // Turns the configuration address into an offset in the block: configStart 0x400E with a block
    // of 16 bytes gives 14.
    const int base = static_cast<int>(chip_.configStart % static_cast<std::uint32_t>(block->length));
    for (int i = 0; i < 2 * chip_.configSize; i += step) {
        const std::uint64_t word = WordAt(step, [&](int k) {
            // Bytes past the block's end read as 0xFF. With base 14, length 16 and step 2, the
            // second pass asks for bytes 16 and 17 and gets 0xFFFF.
            const int at = base + i + k;
            return at < block->length ? block->data()[at] : std::uint8_t{0xFF};
        });
        InterpretScript(script, word);
        driver_.SendCommand(IncrementAddress, 0);
        Step();
    }
}

void PPPScriptRunner::WalkEeprom(const XMLElement* script, int step)
{
    // One script run and one increment per EEPROM byte (two image bytes). A gap before a block
    // is passed with increments alone, so each block lands at its own EEPROM address. The walk
    // stops at the end of the chip's EEPROM: the chip's address wraps there, and the rest of an
    // image block would overwrite its first bytes.
    const std::uint64_t end = std::uint64_t{chip_.eepromStart} + chip_.eepromSize;
    std::uint64_t address = chip_.eepromStart;
    for (int b = 0; b < context_.eepromBlockCount; ++b) {
        const ProgramBlock* block = context_.eepromBlocks[static_cast<std::size_t>(b)];
        // An EEPROM starting at 0x4200 and a block at 0x4210 give eight increments. The second
        // test keeps a block beyond the EEPROM from driving the address past its end.
        for (; address < block->start && address < end; address += 2) {
            driver_.SendCommand(IncrementAddress, 0);
        }
        for (int offset = 0; offset < block->length && block->start + offset < end; offset += 2) {
            const std::uint64_t word = WordAt(step, [&](int k) {
                const int at = offset + k;
                return at < block->length ? block->data()[at] : std::uint8_t{0xFF};
            });
            InterpretScript(script, word);
            driver_.SendCommand(IncrementAddress, 0);
            Step();
        }
        // The next gap counts from here. After a block cut off at the EEPROM's end this is at or
        // past end, so later blocks, which lie higher, send nothing.
        address = block->end();
    }
}

// Evaluates the a0 of each label at any depth and drops the number; the point is that an empty one
// fails before the script has sent its first command.
void PPPScriptRunner::CheckLabels(const XMLElement* element, QnExpanderStd& macros)
{
    for (const XMLElement* child = element->firstChild; child; child = child->nextSibling) {
        if (AsciiCase::Equal(XMLTokens::GetAttribute(child, "name"), "label")) {
            GetIntFromScriptLine(XMLTokens::GetAttribute(child, "a0"), macros, true);
        }
        CheckLabels(child, macros);
    }
}

void PPPScriptRunner::InterpretScript(const XMLElement* script, std::uint64_t word)
{
    if (!script) {
        return;
    }
    if (scriptName_.empty()) {
        scriptName_ = XMLTokens::GetAttribute(script, "name");
    }
    // Commands see the data through macros: $(word) expands to the word in decimal, so 0x3FFF
    // reads as 16383.
    QnExpanderStd macros;
    macros.Define("word", std::to_string(word));
    macros.Define("delay", std::to_string(kDefaultDelay));
    macros.Define("addr", "0");
    CheckLabels(script, macros);

    RunState state;
    const XMLElement* current = script->firstChild;
    while (current) {
        macros.Define("addr", std::to_string(state.address));
        // Null at the top level, so that the last command there ends the script instead of
        // stepping up to the script element.
        const XMLElement* parent = current->parent != script ? current->parent : nullptr;
        // After the last command of a loop comes the loop element itself, which starts another
        // pass. For a loop L holding A and B the order is L, A, B, L, A, B.
        const XMLElement* next = current->nextSibling ? current->nextSibling : parent;
        if (RunCommand(current, macros, state)) {
            // Counted over all loops of the run, so a script waiting for a reply that never comes
            // fails instead of hanging.
            if (++state.loopPasses > kMaxLoopPasses) {
                CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::InterpretScript",
                                    "script \"" + scriptName_ + "\": a loop did not end after " +
                                        std::to_string(kMaxLoopPasses) + " passes");
            }
            next = current->firstChild;
        }
        if (state.endLoop) {
            state.endLoop = false;
            // Goes on with whatever follows the loop element; at the top level there is no loop to
            // leave and the script ends.
            next = parent ? parent->nextSibling : nullptr;
        }
        current = next;
    }
}

// The first letter of the name picks the command, without regard to case. True is returned just
// for a loop element and tells InterpretScript to enter it.
bool PPPScriptRunner::RunCommand(const XMLElement* command, QnExpanderStd& macros,
                                 RunState& state)
{
    const std::string name = XMLTokens::GetAttribute(command, "name");
    // Tested before the switch, where the first letter would make a label a loop.
    if (name.empty() || AsciiCase::Equal(name, "label")) {
        return false;
    }
    const std::string a0 = XMLTokens::GetAttribute(command, "a0");
    // Expands a0 at the moment of the call, so a case that redefines addr has to do so before it
    // asks for the number.
    const auto number = [&] { return GetIntFromScriptLine(a0, macros, true); };
    const auto requireImage = [&] {
        if (context_.Empty()) {
            CORVANE_FAIL(2, "PPPScriptRunner::InterpretScript");
        }
    };
    switch (AsciiCase::Lower(name[0])) {
        case '#':
        case ';':
            return false;
        case 'a': {
            // Only the literal $(addr) moves on to data: from 0x40 with the next block at 0x100
            // the address becomes 0x100, and it never goes back. With no block left it is put past
            // the limit and the loop ends.
            if (a0 == "$(addr)") {
                const ProgramBlock* block = context_.ProgramBlockFrom(state.address);
                if (block) {
                    state.address = std::max<std::uint64_t>(state.address, block->start);
                } else {
                    state.address = kAddressLimit + 1;
                    state.endLoop = true;
                }
                macros.Define("addr", std::to_string(state.address));
            }
            const std::uint32_t value = number();
            // A value of 0 falls back to the run's own address.
            driver_.SetTablePointer(value != 0 ? value
                                               : static_cast<std::uint32_t>(state.address));
            return false;
        }
        case 'b': {
            const bool inside =
                state.eepromBlock < static_cast<std::size_t>(context_.eepromBlockCount);
            const std::uint64_t cursor =
                inside ? context_.eepromBlocks[state.eepromBlock]->start +
                             static_cast<std::uint64_t>(state.eepromOffset)
                       : 0;
            macros.Define("addr", std::to_string(cursor));
            const std::uint32_t value = number();
            // The value goes over as two bytes, low first: 0x0123 gives 0x0E23 and then 0x0E01,
            // each followed by its own second instruction.
            driver_.SendCommand(CoreInstruction, 0x0E00 | (value & 0xFF));
            driver_.SendCommand(CoreInstruction, 0x6EA9);
            driver_.SendCommand(CoreInstruction, 0x0E00 | ((value >> 8) & 0xFF));
            driver_.SendCommand(CoreInstruction, 0x6EAA);
            return false;
        }
        case 'c': {
            const std::uint32_t word = number();
            const std::uint32_t operand =
                GetIntFromScriptLine(XMLTokens::GetAttribute(command, "a1"), macros, false);
            // Capped so that a huge number does not turn negative in the cast to int.
            driver_.SendCommand(static_cast<int>(std::min<std::uint32_t>(word, 0x7FFFFFFF)),
                                operand);
            return false;
        }
        case 'd': {
            const std::uint32_t milliseconds = number();
            // Both limits are tested before waiting, so a refused delay costs no time. The first
            // bounds a single delay, the second the sum over the run.
            if (milliseconds > kMaxDelayMs) {
                CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::InterpretScript",
                                    "script \"" + scriptName_ + "\": a delay of " +
                                        std::to_string(milliseconds) + " ms is longer than the " +
                                        std::to_string(kMaxDelayMs) + " ms a chip step can need");
            }
            state.waitedMs += static_cast<long>(milliseconds);
            if (state.waitedMs > kMaxScriptWaitMs) {
                CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::InterpretScript",
                                    "script \"" + scriptName_ + "\": its delays add up to more than " +
                                        std::to_string(kMaxScriptWaitMs) + " ms");
            }
            USBPPPDriver::Wait(host_, static_cast<int>(milliseconds));
            return false;
        }
        case 'l':
            return true;
        case 'p':
            // Nonzero sends the programming mode packet first and then uploads the built-in entry
            // scheme for the board type, if that has any bytes; zero leaves the mode.
            if (number() != 0) {
                driver_.SendProgModePacket(true);
                driver_.LoadBuiltInScheme(USBPPPDriver::SchemeKind::Entry,
                                          driver_.BoardTypeValue());
                if (driver_.SchemeLength() > 0) {
                    driver_.UploadScheme(kEntrySlot);
                }
            } else {
                driver_.LeaveProgrammingMode();
            }
            return false;
        case 's': {
            requireImage();
            const auto& blocks = context_.eepromBlocks;
            // Passes over finished blocks: at offset 2 in a block of 2 bytes the position becomes
            // offset 0 of the next block.
            while (state.eepromBlock < blocks.size() &&
                   state.eepromOffset >= blocks[state.eepromBlock]->length) {
                ++state.eepromBlock;
                state.eepromOffset = 0;
            }
            const auto last = static_cast<std::size_t>(context_.eepromBlockCount);
            if (state.eepromBlock >= last ||
                (state.eepromBlock + 1 == last && state.eepromOffset >= context_.lastEepromLength)) {
                state.endLoop = true;
                return false;
            }
            const std::uint8_t value = blocks[state.eepromBlock]->data()[state.eepromOffset++];
            // The number is not used; the call makes an empty a0 fail.
            number();
            driver_.SendCommand(CoreInstruction, 0x0E00 + value);
            driver_.SendCommand(CoreInstruction, 0x6EA8);
            return false;
        }
        case 'w': {
            requireImage();
            const std::uint32_t bytes = number();
            const auto sendWord = [&](int commandWord) {
                const std::uint32_t word = context_.ProgramByte(state.address) |
                                           (context_.ProgramByte(state.address + 1) << 8);
                driver_.SendCommand(commandWord, word);
                state.address += 2;
            };
            // The last word is sent apart, with the command that starts programming. For 8 bytes
            // the loop sends 3 words, for 64 it sends 31; the guard keeps the unsigned bytes - 3
            // from wrapping.
            if (bytes > 2) {
                for (std::uint32_t i = 0; i < (bytes - 3) / 2 + 1; ++i) {
                    sendWord(TableWritePostInc2);
                }
            }
            sendWord(TableWriteStartProgramming);
            driver_.SendCommand(ProgrammingWait, bytes == 64 ? 100 : 0);
            const ProgramBlock* holding = context_.ProgramBlockAt(state.address);
            // The address already points behind the data just sent, so the loop ends before a word
            // of the extra area is written. The null test keeps an image without that area from
            // matching an address outside every block.
            if (state.address > kAddressLimit ||
                (holding && holding == context_.extraAreaBlock)) {
                state.endLoop = true;
            }
            Step();
            return false;
        }
        case 'z':
            // a0 is a bit mask: the loop goes on while the last reply has at least one of its bits
            // set.
            if ((driver_.LastReplyWord() & number()) == 0) {
                state.endLoop = true;
            }
            return false;
        default:
            // An unknown name stops the run rather than being passed over, since a step left out
            // could spoil the programming.
            CORVANE_FAIL_DETAIL(41, "PPPScriptRunner::InterpretScript",
                                "script \"" + scriptName_ + "\": unknown command \"" + name + "\"");
    }
}
