#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include "gui/GuiFrontEnd.h"
#include "gui/GuiTests.h"

// Runs every Qt Test class of the windows in one application.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    GuiFrontEnd::SetUpApplication();
    int failed = 0;
    for (const auto& make : GuiTests::All()) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
