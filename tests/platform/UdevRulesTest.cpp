#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The delivered udev rule grants the seat's user access to every node the bus opens (the usbfs
// node of a USB board, hidraw and tty nodes) of the vendor's boards, and nothing more.
TEST(UdevRulesTest, TagsTheVendorsUsbHidrawAndTtyNodesForTheSeatUserOnly)
{
    std::ifstream file(CORVANE_SOURCE_DIR "/data/60-corvane.rules");
    ASSERT_TRUE(file) << "data/60-corvane.rules is missing";
    std::vector<std::string> rules;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') {
            rules.push_back(line);
        }
    }
    for (const char* subsystem :
         {"SUBSYSTEM==\"usb\"", "SUBSYSTEM==\"hidraw\"", "SUBSYSTEM==\"tty\""}) {
        int matching = 0;
        for (const std::string& rule : rules) {
            if (rule.find(subsystem) != std::string::npos) {
                ++matching;
                EXPECT_NE(rule.find("{idVendor}==\"12bf\""), std::string::npos) << rule;
                EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos) << rule;
            }
        }
        EXPECT_EQ(matching, 1) << subsystem;
    }
    EXPECT_EQ(rules.size(), 3u);
    for (const std::string& rule : rules) {
        EXPECT_EQ(rule.find("MODE"), std::string::npos) << "no mode, least of all 0666: " << rule;
        EXPECT_EQ(rule.find("GROUP"), std::string::npos) << rule;
    }
}

}  // namespace
