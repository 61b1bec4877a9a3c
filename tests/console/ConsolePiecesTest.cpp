#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "USB/CorvaneException.h"
#include "console/CancelSignal.h"
#include "console/ConsoleProgressBar.h"
#include "console/ConsolePrompt.h"
#include "console/ConsoleView.h"

namespace {

// A pipe whose read end stands in for the terminal.
class Keyboard {
public:
    Keyboard()
    {
        if (pipe(fds_) != 0) {
            ADD_FAILURE() << "pipe";
        }
    }
    ~Keyboard()
    {
        close(fds_[0]);
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }
    int Fd() const { return fds_[0]; }
    void Type(const std::string& text)
    {
        ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void Close()
    {
        close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(ConsoleProgressBarTest, DrawsOnlyOnATerminal)
{
    std::ostringstream off;
    ConsoleProgressBar hidden(off, false);
    hidden.SetRange(0, 10);
    hidden.Step();
    EXPECT_EQ(off.str(), "");

    std::ostringstream out;
    ConsoleProgressBar bar(out, true);
    bar.SetRange(0, 4);
    bar.SetStep(1);
    bar.Step();
    EXPECT_EQ(out.str(), "\r[##########..............................]  25%");
    bar.SetPos(1);  // same percentage: not drawn again
    EXPECT_EQ(out.str().size(), 48u);
    bar.SetPos(4);
    EXPECT_TRUE(out.str().ends_with("\r[########################################] 100%"));
    EXPECT_TRUE(bar.Drawn());
    bar.SetPos(0);  // the end of an operation takes the bar away
    EXPECT_TRUE(out.str().ends_with("\r\033[K"));
    EXPECT_FALSE(bar.Drawn());
}

TEST(ConsolePromptTest, AnswersFromTheTerminalOrSafely)
{
    std::ostringstream out;
    ConsolePrompt none(out, -1, nullptr);
    EXPECT_EQ(none.Ask("OK or Cancel?", {"ok", "Cancel"}, 1), 1);
    EXPECT_EQ(out.str(), "");  // nobody to ask

    Keyboard keyboard;
    ConsolePrompt prompt(out, keyboard.Fd(), nullptr);
    keyboard.Type("maybe\nO\n");
    EXPECT_EQ(prompt.Ask("OK or Cancel?", {"ok", "Cancel"}, 1), 0);
    EXPECT_EQ(out.str(), "OK or Cancel? [ok/Cancel] OK or Cancel? [ok/Cancel] ");
    keyboard.Type("\n");
    EXPECT_EQ(prompt.Ask("Yes or No?", {"yes", "No"}, 1), 1);  // Enter: the safe answer
    keyboard.Type(" yes \n");
    EXPECT_EQ(prompt.Ask("Yes or No?", {"yes", "No"}, 1), 0);
    keyboard.Close();
    EXPECT_EQ(prompt.Ask("Yes or No?", {"yes", "No"}, 1), 1);  // end of input
}

TEST(CancelSignalTest, FirstSignalIsCancel)
{
    CancelSignal cancel;
    EXPECT_FALSE(cancel.Requested());
    EXPECT_FALSE(cancel.WaitMs(1));
    raise(SIGINT);  // handled: the test goes on
    EXPECT_TRUE(cancel.Requested());
    EXPECT_TRUE(cancel.WaitMs(1000));
    cancel.Consume();
    EXPECT_FALSE(cancel.Requested());
}

TEST(CancelSignalTest, CancelEndsAQuestion)
{
    std::ostringstream out;
    Keyboard keyboard;
    CancelSignal cancel;
    ConsolePrompt prompt(out, keyboard.Fd(), &cancel);
    CancelSignal::Request();
    EXPECT_EQ(prompt.Ask("Continue?", {"yes", "No"}, 1), 1);
}

TEST(ConsoleViewTest, BoxesAndReportsGoToStandardErrorInFull)
{
    std::ostringstream err;
    CancelSignal cancel;
    std::ostringstream out;
    ConsoleView view(out, err, -1, false, cancel);
    EXPECT_EQ(view.ShowMessageBox("Unexpected device attached:\n\nCmdLine Switches =  -tiko40",
                                  MessageBoxButtons::Ok, MessageBoxIcon::Warning),
              MessageBoxResult::Ok);
    EXPECT_EQ(view.ShowMessageBox("Write?", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              MessageBoxResult::No);
    EXPECT_EQ(view.ShowMessageBox("Go?", MessageBoxButtons::OkCancel, MessageBoxIcon::Question),
              MessageBoxResult::Cancel);
    EXPECT_EQ(err.str(),
              "Unexpected device attached:\n\nCmdLine Switches =  -tiko40\nWrite?\nGo?\n");

    err.str("");
    const CorvaneException failure(6, "/src/USB/USBPICDriver.cpp", "USBPICDriver::WriteChip", 12);
    EXPECT_FALSE(view.ShowFailureReport(failure, true));  // no terminal: Cancel
    EXPECT_EQ(
        err.str(), "Corvane Error: Bad Response From device.\n" + [&] {
            std::string text = failure.BuildReportText();
            std::string lines;
            for (const char c : text) {
                if (c != '\r') {
                    lines += c;
                }
            }
            return lines;
        }());

    // A detail goes on its own line between the message and the report.
    err.str("");
    const CorvaneException damaged(13, "/src/Files/FileTypeHEX.cpp", "FileTypeHEX::ParseRecord", 9,
                                   "p.hex: line 3: checksum error (sum 0x12)");
    EXPECT_FALSE(view.ShowFailureReport(damaged, false));
    const std::string shown = err.str();
    const std::string head =
        "Corvane Error: Not a valid HEX file, file may be corrupted.\n"
        "p.hex: line 3: checksum error (sum 0x12)\n" +
        GetVersionString() + "\n";
    EXPECT_EQ(shown.substr(0, head.size()), head);

    err.str("");
    view.ShowWaitBox(true);
    view.ShowWaitBox(false);
    EXPECT_EQ(err.str(),
              "No device detected.\nPlease plug in your device or press the reset button.\n");
}

TEST(ConsoleViewTest, ContinueIsAskedOnATerminal)
{
    std::ostringstream err;
    Keyboard keyboard;
    CancelSignal cancel;
    std::ostringstream out;
    ConsoleView view(out, err, keyboard.Fd(), false, cancel);
    const CorvaneException failure(54, "x.cpp", "USBHID::WriteChip", 1);
    keyboard.Type("y\n");
    EXPECT_TRUE(view.ShowFailureReport(failure, true));
    keyboard.Type("y\n");
    EXPECT_FALSE(view.ShowFailureReport(failure, false));  // only Cancel: nothing to ask
    EXPECT_EQ(err.str().find("Continue (try again)?"), err.str().rfind("Continue (try again)?"));
}

}  // namespace
