// SPDX-License-Identifier: GPL-3.0-or-later
#include "omvara/modes/SettingsOverrides.h"
#include "omvara/config/Config.h"

#include <gtest/gtest.h>

using omvara::config::Config;
using omvara::modes::SettingsOverrides;

// A replacement on the command line passes the rule that loading applies to a
// stored value, and a few mistakes loading would silently turn into a default.
TEST(SettingsOverrides, eachAssignment_isCheckedLikeAStoredValue)
{
    struct Case
    {
        const char *assignment;
        bool accepted;
    };
    const Case cases[] = {
        { "instrument=SARTORIUS", true },
        { "instrument=SARTORIOUS", false },
        { "inputTerminator=10", true },
        { "inputTerminator=200", true },
        { "inputTerminator=256", false },
        { "inputTerminator=LF", false }, // a number is stored, not a name
        { "bitRate=7", true },
        { "bitRate=15", false },
        { "bitRate=9600", false }, // the stored form is the list position
        { "keyboardType=QWERTY", false }, // the stored name is QUERTY
        { "keyboardType=QUERTY", true },
        { "decimalPlaces=2", true },
        { "decimalPlaces=two", false },
        { "delay=1001", false },
        { "delay=", true },
        { "ignoreDuplicates=true", true },
        { "ignoreDuplicates=yes", false },
        { "reconnect=yes", false }, // read as absent by loading, which is "no reconnect"
        { "reconnect=TRUE", true },
        { "inputTerminator=1e3", false },
        { "requestInterval=1e3", false },
        { "stableReadings=3", true },
        { "requestHotkey=W", false },
        { "customRegEx=([0-9.]+)", true },
        { "decimalSeparator=COMMA", true },
        { "mathOperation=MULTIPLY", true },
        { "mathOperand=1.5", true },
        { "mathOperand=1,5", false }, // a comma is not a number here
        { "mathOperand=0", false },
        { "port=/dev/ttyUSB0", true },
        { "recordFile=records-{date}.csv", true },
        { "mqttUrl=mqtts://lab@127.0.0.1:8883/lab/scale1", true },
        { "mqttUrl=mqtt://lab:secret@127.0.0.1/lab/scale1", false }, // the password is never given here
        { "mqttCaFile=/etc/ssl/lab-ca.pem", true },
        { "instrument=BARCODE_ALL", true },
        { "typeEveryCharacter=true", true },
        { "inputEncoding=SHIFT_JIS", true },
        { "inputEncoding=UTF-16", false }, // not of the list
        { "controlCharacters=KEY", true },
        { "controlKey=F1", false },
        { "controlText=<GS>", true },
        { "controlText=\x1d", false }, // a control character of its own
        { "prevPort=COM1", false }, // not a setting one can replace
        { "noSuchKey=1", false },
        { "instrument", false },
        { "=SARTORIUS", false },
    };
    for (const Case &c : cases) {
        SettingsOverrides overrides;
        QString problem;
        EXPECT_EQ(overrides.add(QString::fromLatin1(c.assignment), &problem), c.accepted) << c.assignment;
        EXPECT_EQ(problem.isEmpty(), c.accepted) << c.assignment;
    }
    {
        // An encoding is refused with its name.
        SettingsOverrides overrides;
        QString problem;
        EXPECT_FALSE(overrides.add(QStringLiteral("inputEncoding=EBCDIC"), &problem));
        EXPECT_TRUE(problem.contains(QStringLiteral("EBCDIC"))) << qPrintable(problem);
    }
    // Longer than the store holds: refused with the reason, for every key
    // (putting it into the store would throw).
    for (const QString &key : SettingsOverrides::settingKeys()) {
        SettingsOverrides overrides;
        QString problem;
        EXPECT_FALSE(overrides.add(key + u'=' + QString(8193, u'1'), &problem)) << qPrintable(key);
        EXPECT_TRUE(problem.contains(QStringLiteral("at most 8192"))) << qPrintable(problem);
        EXPECT_TRUE(overrides.add(key + QStringLiteral("=\u0000"), &problem) || !problem.isEmpty());
    }
}

// A refused pattern on the command line says which construct and why.
TEST(SettingsOverrides, refusedPattern_namesTheConstruct)
{
    const struct
    {
        const char *assignment;
        const char *construct;
    } cases[] = {
        { "customRegEx=(?U)(\\w+)", "\"U\"" },
        { "customRegEx=a{,3}(\\d)", "\"{,3}\"" },
        { "customRegEx=(?P<n>x)", "\"(?P\"" },
    };
    for (const auto &c : cases) {
        SettingsOverrides overrides;
        QString problem;
        EXPECT_FALSE(overrides.add(QString::fromUtf8(c.assignment), &problem));
        const QString value = QString::fromUtf8(c.assignment).mid(12);
        EXPECT_TRUE(
            problem.startsWith(QStringLiteral("invalid value \"%1\" for setting customRegEx: The pattern "
                                              "cannot be used as written: %2")
                                   .arg(value, QString::fromUtf8(c.construct))))
            << problem.toStdString();
    }
    // Accepted, but noted with what it means.
    SettingsOverrides overrides;
    QString problem;
    ASSERT_TRUE(overrides.add(QStringLiteral("customRegEx=([[:digit:]]+)"), &problem))
        << problem.toStdString();
    Config config;
    QStringList notes;
    EXPECT_TRUE(overrides.load(config, nullptr, {}, nullptr, &notes));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("customRegEx: "))) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains(QStringLiteral("\\p{Digit}"))) << notes[0].toStdString();
}

TEST(SettingsOverrides, load_appliesTheReplacementsOverTheDefaults)
{
    SettingsOverrides overrides;
    QString problem;
    ASSERT_TRUE(overrides.add(QStringLiteral("instrument=KERN_MPS"), &problem));
    ASSERT_TRUE(overrides.add(QStringLiteral("inputTerminator=10"), &problem));
    ASSERT_TRUE(overrides.add(QStringLiteral("decimalPlaces=1"), &problem));
    ASSERT_TRUE(overrides.add(QStringLiteral("port=/dev/pts/99"), &problem));
    Config config;
    EXPECT_TRUE(overrides.load(config, nullptr, { "/dev/pts/1" }));
    ASSERT_NE(config.getInstrument(), nullptr);
    EXPECT_EQ(config.getInstrument()->name(), "KERN_MPS");
    EXPECT_EQ(config.getInputTerminator(), 10);
    EXPECT_EQ(config.getDecimalPlaces(), "1");
    EXPECT_EQ(config.getPort(), "/dev/pts/99");
    EXPECT_EQ(config.getBitRate(), 7); // untouched settings get the load defaults
    EXPECT_EQ(config.getDelay(), "20");
}
