#pragma once

#include <cstdint>
#include <string>

class DeviceHost;
class ParseCsvFile;
class QnExpanderStd;
class USBPPPDriver;
class WriteContext;
class XMLElement;

// Runs the programmer board's chip scripts for one memory section of one chip.
// "ppp_chip_script.cfg" (INI) names, per chip and section, a scheme and a script; both live in
// "ppp_script_data.cfg" (markup): a scheme is a list of "cmd" elements whose values become the
// bytes uploaded into the section's slot, a script a list of commands (A table pointer, B EEPROM
// address, C command word, D delay, L loop, P programming mode, S EEPROM byte, W program words,
// Z end a loop on the last reply) that turn into the driver's ICSP transfers. A script with a
// "loopstep" walks its section of the image and runs once per word.
class PPPScriptRunner {
public:
    // Passes of loops in one run of a script before it counts as endless. The largest chip's
    // program memory takes fewer than 100000 passes.
    static constexpr long kMaxLoopPasses = 1L << 20;
    // A delay command ("D") waits at most this long: a chip's slowest step (a bulk erase, an
    // EEPROM byte) takes milliseconds. One run of a script waits at most kMaxScriptWaitMs in all
    // (a 4 KiB EEPROM at 5 ms a byte takes 20 s). Longer is a broken data file: 41.
    static constexpr std::uint32_t kMaxDelayMs = 1000;
    static constexpr long kMaxScriptWaitMs = 60000;

    // `context` is the image split of the running write (empty outside a write).
    PPPScriptRunner(USBPPPDriver& driver, const ParseCsvFile& chip, const WriteContext& context,
                    DeviceHost* host);

    // Section 0 erase, 1 program memory, 2 configuration, 3 EEPROM.
    void ProcessScript(int section);

    // The scheme or script of the section for the chip, or none; 36 without a tree.
    const XMLElement* GetSchemeFromFile(int section, const XMLElement* tree) const;
    const XMLElement* GetScriptFromFile(int section, const XMLElement* tree) const;
    // The script name for a chip and key from "ppp_chip_script.cfg"; 30 when there is none.
    static std::string GetScriptName(const std::string& chipName, const std::string& key);
    // Defines the scheme keywords ("qncmd16f_load", "qn_cmd_delay_1ms", ...) with their codes.
    static void DefineSchemeKeywords(QnExpanderStd& expander);
    // Runs `script` once from its first command to its end, with "word" set to `word`.
    void InterpretScript(const XMLElement* script, std::uint64_t word);
    // The expanded text as a number ("0x" hexadecimal or decimal, leading digits). Empty text
    // fails with 41 when `mandatory`, else gives 0.
    static std::uint32_t GetIntFromScriptLine(const std::string& text, QnExpanderStd& expander,
                                              bool mandatory);

private:
    struct RunState;

    const XMLElement* FindNamed(int section, const XMLElement* tree, const char* path) const;
    // Builds and uploads the scheme; false when it has no bytes.
    bool LoadScheme(const XMLElement* scheme, int section);
    void WalkProgram(const XMLElement* script, int step, bool blockMode);
    void WalkConfig(const XMLElement* script, int step);
    void WalkEeprom(const XMLElement* script, int step);
    // Runs one command; true for a loop.
    bool RunCommand(const XMLElement* command, QnExpanderStd& macros, RunState& state);
    void CheckLabels(const XMLElement* element, QnExpanderStd& macros);
    void Step();

    USBPPPDriver& driver_;
    const ParseCsvFile& chip_;
    DeviceHost* host_;
    const WriteContext& context_;
    std::string scriptName_;
};
