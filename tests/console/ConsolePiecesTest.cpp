#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "USB/framework/CorvaneException.h"
#include "console/CancelSignal.h"
#include "console/ConsoleProgressBar.h"
#include "console/ConsolePrompt.h"
#include "console/ConsoleView.h"
#include "console/ProgressTracker.h"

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

// What the tracker tells its display, as text.
class RecordingDisplay final : public ProgressDisplay {
public:
    void Show(const ProgressState& state) override { events.push_back("show " + Text(state)); }
    void Finish(const ProgressState& state) override { events.push_back("end " + Text(state)); }
    void Clear() override { events.push_back("clear"); }

    std::vector<std::string> events;

private:
    static std::string Text(const ProgressState& state)
    {
        return std::string(ProgressPhaseName(state.phase)) + " " + std::to_string(state.done) +
               "/" + std::to_string(state.total) + (state.bytes ? " B " : " steps ") +
               std::to_string(state.percent) + "% " + std::to_string(state.elapsedMs) + "ms";
    }
};

TEST(ProgressTrackerTest, PhasesInBytesEndAtOneHundredPercent)
{
    RecordingDisplay display;
    std::int64_t now = 1000;
    ProgressTracker tracker(display, [&now] { return now; });
    tracker.BeginPhase(ProgressPhase::Writing, 1000);
    tracker.SetRange(0, 3);  // the driver counts rows
    tracker.SetStep(1);
    now += 500;
    tracker.Step();
    tracker.SetPos(1);  // the same percentage: not shown again
    now += 500;
    tracker.Step();
    tracker.EndPhase();  // the driver stopped short of its range; the phase is complete
    tracker.SetPos(0);   // the window sets the bar back: the finished line stays
    EXPECT_EQ(display.events, (std::vector<std::string>{"show Writing 333/1000 B 33% 500ms",
                                                        "show Writing 666/1000 B 66% 1000ms",
                                                        "end Writing 1000/1000 B 100% 1000ms"}));
}

TEST(ProgressTrackerTest, PhaseThatDoesNotEndIsTakenAway)
{
    RecordingDisplay display;
    ProgressTracker tracker(display, [] { return std::int64_t{0}; });
    // The window names the write; the driver names its erase, then its write.
    tracker.BeginPhase(ProgressPhase::Writing, 512);
    tracker.BeginPhase(ProgressPhase::Erasing, 0);
    tracker.SetRange(0, 2);
    tracker.SetStep(1);
    tracker.Step();
    tracker.EndPhase();
    tracker.BeginPhase(ProgressPhase::Writing, 512);
    tracker.SetRange(0, 4);
    tracker.Step();
    // The write fails: no end; the next operation starts with what was shown taken away.
    tracker.BeginPhase(ProgressPhase::Reading, 100);
    EXPECT_EQ(display.events,
              (std::vector<std::string>{"show Erasing 1/2 steps 50% 0ms",
                                        "end Erasing 2/2 steps 100% 0ms",
                                        "show Writing 128/512 B 25% 0ms", "clear"}));
}

// A driver that starts its range again inside a phase (program memory, then configuration; a bar
// set back or wrapping round) continues the phase: what is shown never goes back.
TEST(ProgressTrackerTest, APhaseOnlyGrowsWhenItsRangeStartsAgain)
{
    RecordingDisplay display;
    ProgressTracker tracker(display, [] { return std::int64_t{0}; });
    tracker.BeginPhase(ProgressPhase::Writing, 1000);
    tracker.SetRange(0, 4);  // program memory
    tracker.SetPos(2);
    tracker.SetPos(1);  // back, but not to the start: nothing smaller is shown
    tracker.SetPos(3);
    tracker.SetRange(0, 2);  // configuration: the rest of the phase
    tracker.SetPos(1);
    tracker.EndPhase();

    tracker.BeginPhase(ProgressPhase::Verifying, 0);  // in steps: the first range is the total
    tracker.SetRange(0, 10);
    tracker.SetPos(6);
    tracker.SetPos(0);  // set back to the start: a further part
    tracker.SetPos(2);
    tracker.SetStep(3);
    tracker.Step();
    tracker.Step();
    tracker.Step();  // wraps round: a further part again, from 9 of 10
    EXPECT_EQ(display.events,
              (std::vector<std::string>{
                  "show Writing 500/1000 B 50% 0ms", "show Writing 750/1000 B 75% 0ms",
                  "show Writing 875/1000 B 87% 0ms", "end Writing 1000/1000 B 100% 0ms",
                  "show Verifying 6/10 steps 60% 0ms", "clear",
                  "show Verifying 6/10 steps 60% 0ms", "show Verifying 8/10 steps 80% 0ms",
                  "show Verifying 9/10 steps 90% 0ms"}));
}

TEST(ConsoleProgressBarTest, NamesThePhaseWithBytesRateAndTime)
{
    ProgressState state{.phase = ProgressPhase::Writing,
                        .done = 10240,
                        .total = 25600,
                        .bytes = true,
                        .percent = 40,
                        .elapsedMs = 3500};
    EXPECT_EQ(ConsoleProgressBar::Line(state),
              "Writing   [############..................]  40%  10.0 KiB of 25.0 KiB  2.9 KiB/s"
              "  0:03");
    state = {
        .phase = ProgressPhase::Erasing, .done = 1, .total = 2, .percent = 50, .elapsedMs = 61000};
    EXPECT_EQ(ConsoleProgressBar::Line(state),
              "Erasing   [###############...............]  50%  1:01");

    std::ostringstream off;
    ConsoleProgressBar hidden(off, false);
    hidden.Show(state);
    hidden.Finish(state);
    EXPECT_EQ(off.str(), "");  // no terminal

    std::ostringstream out;
    ConsoleProgressBar bar(out, true);
    bar.Show(state);
    EXPECT_TRUE(bar.Drawn());
    EXPECT_EQ(out.str(), "\r" + ConsoleProgressBar::Line(state) + "\033[K");
    bar.Clear();
    EXPECT_TRUE(out.str().ends_with("\r\033[K"));
    EXPECT_FALSE(bar.Drawn());
    out.str("");
    bar.Finish(state);  // a completed phase keeps its line
    EXPECT_EQ(out.str(), "\r" + ConsoleProgressBar::Line(state) + "\033[K\n");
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
    ConsoleView view(err, {}, cancel);
    EXPECT_EQ(view.ShowMessageBox("Unexpected device attached:\n\nCmdLine Switches =  -tiko40",
                                  MessageBoxButtons::Ok, MessageBoxIcon::Warning),
              MessageBoxResult::Ok);
    EXPECT_EQ(view.ShowMessageBox("Write?", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              MessageBoxResult::No);
    EXPECT_EQ(view.ShowMessageBox("Go?", MessageBoxButtons::OkCancel, MessageBoxIcon::Question),
              MessageBoxResult::Cancel);
    EXPECT_EQ(err.str(),
              "Unexpected device attached:\n\nCmdLine Switches =  -tiko40\nWrite?\nGo?\n");

    // A failure is one line: message, code and detail; the full report only when verbose.
    err.str("");
    const CorvaneException failure(6, "/src/USB/USBPICDriver.cpp", "USBPICDriver::WriteChip", 12);
    EXPECT_FALSE(view.ShowFailureReport(failure, true));  // no terminal: Cancel
    EXPECT_EQ(err.str(), "corvane: Bad Response From device. (6)\n");

    err.str("");
    const CorvaneException damaged(13, "/src/Files/FileTypeHEX.cpp", "FileTypeHEX::ParseRecord", 9,
                                   "p.hex: line 3: checksum error (sum 0x12)");
    EXPECT_FALSE(view.ShowFailureReport(damaged, false));
    EXPECT_EQ(err.str(),
              "corvane: Not a valid HEX file, file may be corrupted. (13): p.hex: line 3: "
              "checksum error (sum 0x12)\n");

    std::ostringstream verboseErr;
    ConsoleView verbose(verboseErr, {.verbose = true}, cancel);
    verbose.ShowFailureReport(damaged, false);
    std::string report;
    for (const char c : damaged.BuildReportText()) {
        if (c != '\r') {
            report += c;
        }
    }
    EXPECT_EQ(verboseErr.str(),
              "corvane: Not a valid HEX file, file may be corrupted. (13): p.hex: line 3: "
              "checksum error (sum 0x12)\n" +
                  report);

    err.str("");
    view.ShowWaitBox(true);
    view.ShowWaitBox(false);
    EXPECT_EQ(err.str(),
              "No device detected.\nPlease plug in your device or press the reset button.\n");
}

// A box whose text says "Click 'OK'" says which key is OK on a terminal, and what was taken
// without one.
TEST(ConsoleViewTest, AClickOkBoxNamesItsKey)
{
    const std::string text =
        "The chip could not be detected. Click 'OK' to use the specified chip (18F4550)";
    CancelSignal cancel;
    std::ostringstream quiet;
    ConsoleView unattended(quiet, {}, cancel);
    EXPECT_EQ(unattended.ShowMessageBox(text, MessageBoxButtons::OkCancel,
                                        MessageBoxIcon::Question),
              MessageBoxResult::Cancel);
    EXPECT_EQ(quiet.str(), text + "\n(No terminal to answer on: Cancel.)\n");

    std::ostringstream err;
    Keyboard keyboard;
    ConsoleView view(err, {.inputFd = keyboard.Fd()}, cancel);
    keyboard.Type("o\n");
    EXPECT_EQ(view.ShowMessageBox(text, MessageBoxButtons::OkCancel, MessageBoxIcon::Question),
              MessageBoxResult::Ok);
    EXPECT_EQ(err.str(), text +
                             "\n(Type o and Enter for OK; Enter alone is Cancel.)\n"
                             "OK or Cancel? [ok/Cancel] ");
}

TEST(ConsoleViewTest, ContinueIsAskedOnATerminal)
{
    std::ostringstream err;
    Keyboard keyboard;
    CancelSignal cancel;
    ConsoleView view(err, {.inputFd = keyboard.Fd()}, cancel);
    const CorvaneException failure(54, "x.cpp", "USBHID::WriteChip", 1);
    keyboard.Type("y\n");
    EXPECT_TRUE(view.ShowFailureReport(failure, true));
    keyboard.Type("y\n");
    EXPECT_FALSE(view.ShowFailureReport(failure, false));  // only Cancel: nothing to ask
    EXPECT_EQ(err.str().find("Continue (try again)?"), err.str().rfind("Continue (try again)?"));
}

}  // namespace
