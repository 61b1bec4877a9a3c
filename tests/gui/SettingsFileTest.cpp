/*
 * Checks that values written through ApplicationProfile can be read through QSettings and the
 * other way round, on the same path. The second test works in a temporary folder and goes profile,
 * Qt, profile, so the last reads also show what Qt's write left intact.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "ApplicationProfile.h"
#include "gui/GuiTests.h"

// The windows' Qt settings and the core's ApplicationProfile share one file.
class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowsUseTheProfilesFileName();
    void bothWriteTheSameFileAndItStaysOwnerOnly();
};

void SettingsFileTest::theWindowsUseTheProfilesFileName()
{
    // Qt's test mode moves the folder, not the file name.
    QVERIFY2(QSettings().fileName().endsWith("/QuennelTek/Corvane.conf"),
             qPrintable(QSettings().fileName()));
    QVERIFY(QString::fromStdString(ApplicationProfile::UserPath())
                .endsWith("/QuennelTek/Corvane.conf"));
}

void SettingsFileTest::bothWriteTheSameFileAndItStaysOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Corvane.conf");
    ApplicationProfile profile(path.toStdString());
    profile.Write("Bluetooth", "Key", "5678");
    // The backslash in the section name nests a group: Qt must find this value under
    // Bluetooth/PV_UIDs, with the colons of the key unchanged.
    profile.Write("Bluetooth\\PV_UIDs", "00:12:6F:3A:15:00", "3");
    {
        QSettings settings(path, QSettings::NativeFormat);
        QCOMPARE(settings.value("Bluetooth/Key").toString(), QString("5678"));
        QCOMPARE(settings.value("Bluetooth/PV_UIDs/00:12:6F:3A:15:00").toInt(), 3);
        settings.setValue("Settings/Theme", 5);
        settings.setValue("Debug/Data", QByteArray("\x01\x80", 2));
        // Forces the write to disk now, so that status() covers it and the checks below see Qt's
        // version of the file.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const auto perms = std::filesystem::status(path.toStdString()).permissions();
    QCOMPARE(perms & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The profile object was created before Qt wrote Theme, so it must pick up changes made to the
    // file since then.
    QCOMPARE(profile.GetInt("Settings", "Theme", 0), 5);
    QCOMPARE(profile.GetString("Bluetooth", "Key"), std::string("5678"));
    QCOMPARE(profile.GetBinary("Debug", "Data", 8),
             std::optional(std::vector<std::uint8_t>{1, 0x80}));
}

static GuiTests::Register<SettingsFileTest> registered;

#include "SettingsFileTest.moc"
