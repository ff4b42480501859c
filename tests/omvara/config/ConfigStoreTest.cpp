// SPDX-License-Identifier: GPL-3.0-or-later
#include "omvara/config/ConfigStore.h"
#include "omvara/config/Config.h"
#include "omvara/config/Instrument.h"
#include "omvara/config/SettingsTable.h"
#include "omvara/prefs/FilePreferencesFactory.h"
#include "omvara/prefs/SettingsPreferences.h"
#include "omvara/util/ProcessProperties.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using omvara::config::Config;
using omvara::config::ConfigHelper;
using omvara::config::ConfigStore;
using omvara::prefs::BackingStoreError;
using omvara::prefs::FilePreferencesFactory;
using omvara::prefs::PreferencesError;
using omvara::prefs::SettingsPreferencesFactory;
using omvara::util::ProcessProperties;

namespace {

QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type >= QtWarningMsg)
        warnings << message;
}

// Every setting of a Config as text, as the store holds it (the previous port,
// saved as the port, left out).
QMap<QString, QString> fields(const Config &c)
{
    QMap<QString, QString> texts;
    for (const omvara::config::Setting &s : omvara::config::settingsTable())
        if (s.same)
            if (const std::optional<QString> text = s.write(c))
                texts.insert(s.name(), *text);
    return texts;
}

// A configuration far from every default.
Config unusualConfig()
{
    Config c;
    c.setPort(QStringLiteral("COM4"));
    c.setInstrument(ConfigHelper::Instrument::valueOf(u"SARTORIUS"));
    c.setBitRate(4);
    c.setDataBits(2);
    c.setStopBits(1);
    c.setParity(1);
    c.setInputTerminator(10);
    c.setConnect(ConfigHelper::Connect::AUTO);
    c.setKeyboardType(ConfigHelper::KeyboardType::AZERTY);
    c.setDelay(QStringLiteral("30"));
    c.setDecimalSeparator(ConfigHelper::DecimalSeparator::COMMA);
    c.setStartWith(ConfigHelper::StartWith::TAB);
    c.setOutputTerminator(ConfigHelper::OutputTerminator::ENTER);
    c.setMathOperation(ConfigHelper::MathOperation::MULTIPLY);
    c.setMathOperand(QStringLiteral("1000"));
    c.setDecimalPlaces(QStringLiteral("1"));
    c.setRoundingMethod(ConfigHelper::RoundingMethod::HALF_EVEN);
    c.setSound(ConfigHelper::Sound::COWBELL);
    c.setMinimizeToTray(true);
    c.setNotifyWhenMinimizedToTray(true);
    c.setCheckForUpdates(false);
    c.setAbortAutoStartWhenPrevPortNotAvailable(true);
    c.setReconnect(true);
    c.setRecentPorts(
        { QStringLiteral("COM4"), QStringLiteral("tcp://10.0.0.7:4001"), QStringLiteral("COM2") });
    c.setPortDevice(QStringLiteral("/dev/ttyUSB1"));
    c.setEditOperation(ConfigHelper::EditOperation::KEEP);
    c.setEditPosition(ConfigHelper::EditPosition::LAST);
    c.setEditNumCharacters(QStringLiteral("3"));
    c.setRemoveCharacters(QStringLiteral("kg =:#!\\"));
    c.setCustomRegEx(QStringLiteral("^\\s*N\\s+([0-9.]+)"));
    c.setIgnoreDuplicates(true);
    c.setIgnoreTimeLimit(QStringLiteral("1500"));
    c.setIgnoreDifference(QStringLiteral("0.5"));
    // Record file and broker.
    c.setRecordFile(QStringLiteral("records/{user}-{date}.csv"));
    c.setMqttUrl(QStringLiteral("mqtts://scale7@broker.lab:8884/site/hall 2/scale7"));
    c.setMqttCaFile(QStringLiteral("/etc/omvara/lab-ca.pem"));
    c.setRequestCommand(QStringLiteral("\\eP\\r\\n"));
    c.setRequestInterval(750);
    c.setRequestHotkey(QStringLiteral("Ctrl+Alt+W"));
    c.setStableReadings(3);
    c.setStampBefore(QStringLiteral("{date:dd.MM.yyyy} {time:HH:mm};"));
    c.setStampAfter(QStringLiteral(";#{seq} {port} {{x}"));
    c.setConnectionName(QStringLiteral("balance-1"));
    // Codes.
    c.setTypeEveryCharacter(true);
    c.setInputEncoding(omvara::config::InputEncoding::UTF_8);
    c.setControlCharacters(omvara::config::ControlCharacters::TEXT);
    c.setControlKey(omvara::config::ControlKey::ENTER);
    c.setControlText(QStringLiteral("[{name}]"));
    c.setRemoveSymbologyId(true);
    return c;
}

class ConfigStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("prefs.txt"));
        ProcessProperties::set(FilePreferencesFactory::SYSTEM_PROPERTY_FILE, file);
        FilePreferencesFactory::forgetPreferencesFile();
        factory = std::make_unique<FilePreferencesFactory>();
        warnings.clear();
    }
    void TearDown() override
    {
        ProcessProperties::remove(FilePreferencesFactory::SYSTEM_PROPERTY_FILE);
        FilePreferencesFactory::forgetPreferencesFile();
    }
    // A new tree on the same file, as the next start of the program sees it.
    ConfigStore restart()
    {
        factory = std::make_unique<FilePreferencesFactory>();
        return ConfigStore(*factory);
    }
    QByteArray fileBytes() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void storeValue(const QString &key, const QString &value)
    {
        factory->userRoot()->node(ConfigStore::NODE_PATH)->put(key, value);
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<FilePreferencesFactory> factory;
};

const QStringList PORTS = { QStringLiteral("COM1"), QStringLiteral("COM3") };

TEST_F(ConfigStoreTest, emptyStore_loadsTheLoadDefaultsWithoutTheInvalidFlag)
{
    ConfigStore store(*factory);
    Config config;
    EXPECT_TRUE(store.loadConfig(config, PORTS));
    const QMap<QString, QString> expected = { { "port", "COM1" }, { "instrument", "GENERIC" },
        { "bitRate", "7" }, { "dataBits", "3" }, { "stopBits", "0" }, { "parity", "0" },
        { "inputTerminator", "13" }, { "connect", "MANUAL" }, { "keyboardType", "QUERTY" }, { "delay", "20" },
        { "decimalSeparator", "DOT" }, { "startWith", "NONE" }, { "outputTerminator", "NONE" },
        { "mathOperation", "NONE" }, { "mathOperand", "" }, { "decimalPlaces", "" },
        { "roundingMethod", "HALF_UP" }, { "sound", "NONE" }, { "minimizeToTray", "false" },
        { "notifyWhenMinimizedToTray", "false" }, { "checkForUpdates", "true" },
        { "abortAutoStartWhenPrevPortNotAvailable", "false" }, { "editOperation", "REMOVE" },
        { "editPosition", "FIRST" }, { "editNumCharacters", "" }, { "removeCharacters", "" },
        { "customRegEx", "" }, { "ignoreDuplicates", "false" }, { "ignoreTimeLimit", "" },
        { "ignoreDifference", "" }, { "reconnect", "false" }, { "recentPorts", "" }, { "portDevice", "" },
        { "recordFile", "" }, { "mqttUrl", "" }, { "mqttCaFile", "" },
        // Readings on request, and settled readings: off.
        { "requestCommand", "" }, { "requestInterval", "0" }, { "requestHotkey", "" },
        { "stableReadings", "1" },
        // Stamps beside the value: none.
        { "stampBefore", "" }, { "stampAfter", "" },
        // Codes: read as Latin-1, typed as the instrument's key map allows, separators left out.
        { "typeEveryCharacter", "false" }, { "inputEncoding", "LATIN_1" }, { "controlCharacters", "REMOVE" },
        { "controlKey", "TAB" }, { "controlText", "<{name}>" }, { "removeSymbologyId", "false" } };
    EXPECT_EQ(fields(config), expected);
    EXPECT_EQ(config.getPrevPort(), "COM1");
    EXPECT_FALSE(QFile::exists(file)) << "loading wrote the store";
}

struct StoredCase
{
    const char *key;
    const char *stored;
    const char *loaded; // the field's text after loading
    bool valid; // what loadConfig returns
};

class StoredValues : public ConfigStoreTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(StoredValues, loadAcceptsOrReplacesTheStoredValue)
{
    const StoredCase &c = GetParam();
    storeValue(QString::fromLatin1(c.key), QString::fromUtf8(c.stored));
    const QByteArray before = fileBytes();
    ConfigStore store = restart();
    Config config;
    EXPECT_EQ(store.loadConfig(config, PORTS), c.valid);
    EXPECT_EQ(fields(config).value(QString::fromLatin1(c.key)), QString::fromUtf8(c.loaded));
    EXPECT_EQ(fileBytes(), before) << "a replaced value stays in the store until the next save";
}

INSTANTIATE_TEST_SUITE_P(Settings, StoredValues,
    ::testing::Values(StoredCase { "port", "COM9", "COM9", true },
        StoredCase { "instrument", "KERN_DS", "KERN_DS", true },
        StoredCase { "instrument", "NO_SUCH_SCALE", "GENERIC", false },
        StoredCase { "bitRate", "15", "7", false }, StoredCase { "bitRate", "-1", "7", false },
        StoredCase { "bitRate", "14", "14", true },
        StoredCase { "bitRate", "fast", "7", true }, // not an integer: the accessor gives the default
        StoredCase { "dataBits", "4", "3", false }, StoredCase { "stopBits", "3", "0", false },
        StoredCase { "parity", "5", "0", false }, StoredCase { "inputTerminator", "200", "200", true },
        StoredCase { "inputTerminator", "0", "0", true },
        StoredCase { "inputTerminator", "256", "13", false },
        StoredCase { "inputTerminator", "-1", "13", false },
        StoredCase { "decimalSeparator", "COMMA", "COMMA", true },
        StoredCase { "decimalSeparator", "comma", "DOT", false },
        StoredCase { "startWith", "F1", "F1", true }, StoredCase { "startWith", "ESCAPE", "NONE", false },
        StoredCase { "outputTerminator", "SPACE", "NONE", false },
        StoredCase { "connect", "AUTO", "AUTO", true }, StoredCase { "connect", "auto", "MANUAL", false },
        StoredCase { "mathOperand", "0.001", "0.001", true }, StoredCase { "mathOperand", "0", "", false },
        StoredCase { "mathOperand", "1e3x", "", false },
        StoredCase { "mathOperation", "POWER", "NONE", false },
        StoredCase { "decimalPlaces", "7", "7", true }, StoredCase { "decimalPlaces", "8", "", false },
        StoredCase { "roundingMethod", "HALF_EVEN", "HALF_EVEN", true },
        StoredCase { "roundingMethod", "ROUND", "HALF_UP", false },
        StoredCase { "sound", "CLAVES", "CLAVES", true }, StoredCase { "sound", "GONG", "NONE", false },
        StoredCase { "keyboardType", "QWERTY", "QUERTY", false },
        StoredCase { "keyboardType", "AZERTY", "AZERTY", true }, StoredCase { "delay", "1001", "20", false },
        StoredCase { "delay", "", "", true }, StoredCase { "delay", "0", "0", true },
        StoredCase { "minimizeToTray", "TRUE", "true", true },
        StoredCase { "minimizeToTray", "yes", "false", true },
        StoredCase { "checkForUpdates", "0", "true", true },
        StoredCase { "editOperation", "KEEP", "KEEP", true },
        StoredCase { "editOperation", "SWAP", "REMOVE", false },
        StoredCase { "editPosition", "MIDDLE", "FIRST", false },
        StoredCase { "editNumCharacters", "100", "", false },
        StoredCase { "editNumCharacters", "99", "99", true },
        StoredCase { "removeCharacters", "\xe2\x82\xac", "", false }, // beyond one byte
        StoredCase { "removeCharacters", "\xc2\xb5g", "\xc2\xb5g", true },
        StoredCase { "ignoreTimeLimit", "0", "", false },
        StoredCase { "ignoreDifference", "0.5", "0.5", true },
        StoredCase { "customRegEx", "([0-9]+", "", false },
        StoredCase { "customRegEx", "N\\s+([0-9.]+)", "N\\s+([0-9.]+)", true },
        // Record file and broker.
        StoredCase { "recordFile", "/srv/{user}/scale-{date}.csv", "/srv/{user}/scale-{date}.csv", true },
        StoredCase { "recordFile", "scale-{day}.csv", "", false },
        StoredCase { "recordFile", "/srv/lab/", "", false },
        StoredCase { "mqttUrl", "mqtt://127.0.0.1/lab/scale1", "mqtt://127.0.0.1/lab/scale1", true },
        StoredCase {
            "mqttUrl", "mqtt://lab:secret@broker/lab/scale1", "", false }, // a password is never stored
        StoredCase { "mqttUrl", "mqtt://broker/lab/#", "", false },
        StoredCase { "mqttUrl", "http://broker/lab", "", false },
        StoredCase { "mqttCaFile", "/etc/ssl/lab.pem", "/etc/ssl/lab.pem", true },
        // Readings on request, and settled readings.
        StoredCase { "requestCommand", "SI\\r\\n", "SI\\r\\n", true },
        StoredCase { "requestCommand", "\\x1", "", false }, StoredCase { "requestCommand", "\\q", "", false },
        StoredCase { "requestCommand", "\xe2\x82\xac", "", false }, // beyond one byte
        StoredCase { "requestInterval", "0", "0", true }, StoredCase { "requestInterval", "49", "0", false },
        StoredCase { "requestInterval", "3600000", "3600000", true },
        StoredCase { "requestInterval", "3600001", "0", false },
        StoredCase { "requestInterval", "often", "0", false },
        StoredCase { "requestHotkey", "F9", "F9", true },
        StoredCase { "requestHotkey", "Ctrl+Alt+W", "Ctrl+Alt+W", true },
        StoredCase { "requestHotkey", "W", "", false }, // would take W from every application
        StoredCase { "requestHotkey", "Ctrl+Hyper+W", "", false },
        StoredCase { "stableReadings", "99", "99", true }, StoredCase { "stableReadings", "0", "1", false },
        StoredCase { "stableReadings", "100", "1", false },
        StoredCase { "stampBefore", "{date} {time:HH:mm}\t", "", false },
        StoredCase { "stampAfter", " #{seq} {{", " #{seq} {{", true },
        StoredCase { "stampAfter", " {connexion}", "", false }),
    [](const ::testing::TestParamInfo<StoredCase> &info) {
        std::string n = std::string(info.param.key) + "_" + std::to_string(info.index);
        return n;
    });

// A stored pattern the dialect refuses is replaced as any invalid value is,
// and the message names the setting and the construct; one whose meaning has
// changed ("[[:digit:]]") is kept and noted once.
TEST_F(ConfigStoreTest, storedPattern_refusedOrNoted_namesTheSettingAndTheConstruct)
{
    storeValue(QStringLiteral("customRegEx"), QStringLiteral("a{,3}(\\d)"));
    {
        ConfigStore store = restart();
        Config config;
        EXPECT_FALSE(store.loadConfig(config, PORTS));
        EXPECT_EQ(config.getCustomRegEx(), "");
        const QString described = ConfigStore::describe(store.replacedSettings());
        EXPECT_TRUE(described.startsWith(QStringLiteral("customRegEx: \"a{,3}(\\d)\" \u2192 \"\" (")))
            << described.toStdString();
        EXPECT_TRUE(described.contains(QStringLiteral("\"{,3}\""))) << described.toStdString();
        EXPECT_TRUE(store.loadNotes().isEmpty());
    }
    storeValue(QStringLiteral("customRegEx"), QStringLiteral("([[:digit:]]+)g"));
    {
        ConfigStore store = restart();
        Config config;
        EXPECT_TRUE(store.loadConfig(config, PORTS));
        EXPECT_EQ(config.getCustomRegEx(), "([[:digit:]]+)g");
        ASSERT_EQ(store.loadNotes().size(), 1);
        EXPECT_TRUE(store.loadNotes()[0].startsWith(
            QStringLiteral("customRegEx: \"[:digit:]\" is a class of the "
                           "characters \":\", \"d\", \"i\", \"g\" and \"t\"")))
            << store.loadNotes()[0].toStdString();
        EXPECT_TRUE(store.loadNotes()[0].contains(QStringLiteral("\\p{Digit}")));
    }
}

TEST_F(ConfigStoreTest, emptyDelay_loadsEmpty_andTypesWithTheDefaultDelay)
{
    storeValue(QStringLiteral("delay"), QString(""));
    ConfigStore store = restart();
    Config config;
    EXPECT_TRUE(store.loadConfig(config, PORTS));
    EXPECT_EQ(config.getDelay(), "");
    EXPECT_EQ(config.getDelayAsInt(), 20);
}

// Network addresses and stable USB names are never in the list of local
// ports: loading keeps them without one, so the next save keeps them too.
TEST_F(ConfigStoreTest, noPortPresent_networkAndStableNamesAreKept)
{
    for (const QString &name :
        { QStringLiteral("tcp://10.0.0.7:4001"), QStringLiteral("rfc2217://[fe80::1]:2217"),
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0") }) {
        SCOPED_TRACE(qPrintable(name));
        storeValue(QStringLiteral("port"), name);
        ConfigStore store = restart();
        Config config;
        EXPECT_TRUE(store.loadConfig(config, {}));
        EXPECT_EQ(config.getPort(), name);
        store.saveConfig(config);
        EXPECT_EQ(restart().node().get(QStringLiteral("port"), QString()), name);
    }
}

TEST_F(ConfigStoreTest, noPortPresent_portIsNotRead_andSaveWritesEmptyPortAndPrevPort)
{
    storeValue(QStringLiteral("port"), QStringLiteral("COM4"));
    ConfigStore store = restart();
    Config config;
    EXPECT_TRUE(store.loadConfig(config, {}));
    EXPECT_EQ(config.getPort(), "");
    store.saveConfig(config);
    ConfigStore next = restart();
    EXPECT_EQ(next.node().get(QStringLiteral("port"), QStringLiteral("<absent>")), "");
    EXPECT_EQ(next.node().get(QStringLiteral("prevPort"), QStringLiteral("<absent>")), "");
}

TEST_F(ConfigStoreTest, save_writesEveryKey_andTheNextLoadGetsTheSameSettings)
{
    Config saved = unusualConfig();
    saved.setPrevPort(QStringLiteral("COM1"));
    ConfigStore(*factory).saveConfig(saved);

    ConfigStore store = restart();
    QStringList expectedKeys = fields(saved).keys();
    expectedKeys << QStringLiteral("prevPort");
    expectedKeys.sort();
    EXPECT_EQ(store.node().keys(), expectedKeys);
    EXPECT_EQ(store.node().get(QStringLiteral("prevPort"), {}), "COM4");

    Config loaded;
    EXPECT_TRUE(store.loadConfig(loaded, { QStringLiteral("COM4"), QStringLiteral("COM5") }));
    EXPECT_EQ(fields(loaded), fields(saved));
    EXPECT_FALSE(loaded.hasChanged(saved));
    EXPECT_EQ(loaded.getPrevPort(), "COM4") << "the previous run's port";
}

TEST_F(ConfigStoreTest, save_refusedWrite_isReportedAndSkipsTheRest_butFlushes)
{
    Config config = unusualConfig();
    config.setCustomRegEx(QString(9000, u'x')); // longer than a value may be
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    ConfigStore(*factory).saveConfig(config);
    qInstallMessageHandler(previous);

    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("saveConfig exception: Value too long")))
        << warnings[0].toStdString();
    ConfigStore next = restart();
    EXPECT_EQ(next.node().get(QStringLiteral("removeCharacters"), {}), "kg =:#!\\");
    EXPECT_FALSE(next.node().keys().contains(QStringLiteral("customRegEx")));
    EXPECT_FALSE(next.node().keys().contains(QStringLiteral("recordFile")));
}

// Every row of the table: a value far from its default is saved and loaded
// again; one that travels is exported, imported into a fresh store and given
// with --set's check; and a refused text of each kind stays refused.
TEST_F(ConfigStoreTest, everySetting_savesLoadsExportsImports_andRefusesWhatLoadingWouldNot)
{
    using omvara::config::Setting;
    const Config saved = unusualConfig();
    ConfigStore(*factory).saveConfig(saved);
    const QString exported = dir.filePath(QStringLiteral("every.xml"));
    restart().exportTo(exported);
    ProcessProperties::set(
        FilePreferencesFactory::SYSTEM_PROPERTY_FILE, dir.filePath(QStringLiteral("fresh.txt")));
    FilePreferencesFactory::forgetPreferencesFile();
    ConfigStore fresh = restart();
    fresh.importFrom(exported);
    Config loaded;
    ASSERT_TRUE(fresh.loadConfig(loaded, { QStringLiteral("COM4") }));
    for (const Setting &s : omvara::config::settingsTable()) {
        SCOPED_TRACE(s.key);
        const std::optional<QString> text = s.write(saved);
        ASSERT_TRUE(text.has_value());
        // (The previous port, saved as the port, is not compared.)
        if (s.same) {
            const QStringList ports = { QStringLiteral("COM1") };
            EXPECT_NE(*text, s.defaultText(saved, Setting::Context { &ports }))
                << "the sample leaves the setting at its default";
            EXPECT_TRUE(s.same(loaded, saved));
        }
        if (s.exported && s.settable) {
            EXPECT_EQ(fresh.node().get(s.name(), QString()), *text);
            EXPECT_EQ(s.check(*text, nullptr), Setting::Reading::Taken);
        }
    }
    // Every switch refuses "yes", every integer and value set "1e3" (texts
    // have checks of their own: SettingsOverridesTest).
    for (const Setting &s : omvara::config::settingsTable()) {
        if (s.kind == Setting::Kind::Switch) {
            EXPECT_NE(s.check(QStringLiteral("yes"), nullptr), Setting::Reading::Taken) << s.key;
        } else if (s.kind != Setting::Kind::Text) {
            EXPECT_NE(s.check(QStringLiteral("1e3"), nullptr), Setting::Reading::Taken) << s.key;
        }
    }
}

TEST_F(ConfigStoreTest, save_storeThatCannotBeWritten_reachesTheCaller)
{
    ProcessProperties::set(
        FilePreferencesFactory::SYSTEM_PROPERTY_FILE, dir.filePath(QStringLiteral("gone/prefs.txt")));
    FilePreferencesFactory::forgetPreferencesFile();
    ConfigStore store = restart();
    EXPECT_THROW(store.saveConfig(unusualConfig()), BackingStoreError);
}

TEST_F(ConfigStoreTest, load_storeThatCannotBeRead_reachesTheCaller)
{
    // The per-user store: a settings "file" that is a folder cannot be read.
    const QString ini = dir.filePath(QStringLiteral("Omvara.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Omvara.ini")));
    SettingsPreferencesFactory settings(ini);
    ConfigStore store(settings);
    Config config;
    EXPECT_THROW(store.loadConfig(config, PORTS), BackingStoreError);
    EXPECT_EQ(config.getPort(), "COM1") << "fields read before the failure keep their values";
}

TEST_F(ConfigStoreTest, exportThenImport_restoresTheSettingsAndLeavesTheStoreAsItWas)
{
    ConfigStore store(*factory);
    store.saveConfig(unusualConfig());
    const QString exported = dir.filePath(QStringLiteral("Omvara.xml"));
    store.exportTo(exported);
    const QByteArray storeAfterSave = fileBytes();

    store.importFrom(exported);
    ConfigStore check = restart();
    Config loaded;
    EXPECT_TRUE(check.loadConfig(loaded, { QStringLiteral("COM4") }));
    EXPECT_EQ(fields(loaded), fields(unusualConfig()));
    // Same entries (the comment with the time of writing may differ).
    auto entries = [](const QByteArray &b) {
        QStringList l = QString::fromLatin1(b).split(u'\n', Qt::SkipEmptyParts);
        l.removeIf([](const QString &s) { return s.startsWith(u'#'); });
        l.sort();
        return l;
    };
    EXPECT_EQ(entries(fileBytes()), entries(storeAfterSave));

    // Into another machine's store.
    ProcessProperties::set(
        FilePreferencesFactory::SYSTEM_PROPERTY_FILE, dir.filePath(QStringLiteral("other.txt")));
    FilePreferencesFactory::forgetPreferencesFile();
    ConfigStore other = restart();
    other.importFrom(exported);
    Config there;
    EXPECT_TRUE(other.loadConfig(there, { QStringLiteral("COM4") }));
    EXPECT_FALSE(there.hasChanged(loaded));
}

// Control characters in a setting (STX and ETX among the characters to
// remove are a common set-up) cannot be carried by XML 1.0: the export is
// declared version 1.1 and carries them as character references, and the
// import restores every value exactly, through the shared file store and
// through the user's own store.
TEST_F(ConfigStoreTest, controlCharactersInSettings_exportAsVersion11References_andImportExactly)
{
    Config config = unusualConfig();
    config.setRemoveCharacters(QString::fromLatin1("\x02\x03\x1b\x7f\x85\x9b\\u0002kg"));
    config.setCustomRegEx(QString::fromUtf8("\x01?([0-9.]+)\xe2\x80\xa8?"));
    const QString exported = dir.filePath(QStringLiteral("Omvara.xml"));

    // A fresh store of either kind, in its own file.
    int stores = 0;
    std::vector<std::unique_ptr<omvara::prefs::PreferencesFactory>> keep;
    const auto fileStore = [&] {
        ProcessProperties::set(FilePreferencesFactory::SYSTEM_PROPERTY_FILE,
            dir.filePath(QStringLiteral("store%1.txt").arg(++stores)));
        FilePreferencesFactory::forgetPreferencesFile();
        keep.push_back(std::make_unique<FilePreferencesFactory>());
        return ConfigStore(*keep.back());
    };
    const auto userStore = [&] {
        keep.push_back(std::make_unique<SettingsPreferencesFactory>(
            dir.filePath(QStringLiteral("store%1.ini").arg(++stores))));
        return ConfigStore(*keep.back());
    };
    const struct
    {
        const char *name;
        std::function<ConfigStore()> open;
    } kinds[] = { { "shared file store", fileStore }, { "user's own store", userStore } };

    for (const auto &from : kinds) {
        for (const auto &into : kinds) {
            SCOPED_TRACE(std::string(from.name) + " -> " + into.name);
            ConfigStore source = from.open();
            source.saveConfig(config);
            QFile::remove(exported);
            source.exportTo(exported);
            QFile file(exported);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray xml = file.readAll();
            EXPECT_TRUE(xml.startsWith("<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"no\"?>\n"))
                << xml.left(60).toStdString();
            EXPECT_TRUE(xml.contains("value=\"&#x2;&#x3;&#x1B;&#x7F;&#x85;&#x9B;\\u0002kg\""))
                << xml.toStdString();
            EXPECT_TRUE(xml.contains("value=\"&#x1;?([0-9.]+)&#x2028;?\"")) << xml.toStdString();

            ConfigStore target = into.open();
            target.importFrom(exported);
            Config loaded;
            EXPECT_TRUE(target.loadConfig(loaded, { QStringLiteral("COM4") }));
            EXPECT_EQ(fields(loaded), fields(config));
        }
    }
}

TEST_F(ConfigStoreTest, importOfTheSampleExport_loadsItsSettings)
{
    ConfigStore store(*factory);
    store.importFrom(QStringLiteral(OMVARA_CONFIG_TEST_DATA "/Omvara.xml"));
    Config config;
    EXPECT_TRUE(store.loadConfig(config, { QStringLiteral("COM1"), QStringLiteral("COM4") }));
    const QMap<QString, QString> f = fields(config);
    EXPECT_EQ(f["port"], "COM4");
    EXPECT_EQ(f["instrument"], "SARTORIUS");
    EXPECT_EQ(f["bitRate"], "4");
    EXPECT_EQ(f["parity"], "1");
    EXPECT_EQ(f["inputTerminator"], "10");
    EXPECT_EQ(f["decimalSeparator"], "COMMA");
    EXPECT_EQ(f["sound"], "COWBELL");
    EXPECT_EQ(f["outputTerminator"], "ENTER");
    EXPECT_EQ(f["mathOperation"], "MULTIPLY");
    EXPECT_EQ(f["mathOperand"], "1000");
    EXPECT_EQ(f["roundingMethod"], "HALF_EVEN");
    EXPECT_EQ(f["delay"], "30");
    EXPECT_EQ(f["ignoreDuplicates"], "true");
    EXPECT_EQ(f["removeCharacters"], "kg");
    EXPECT_EQ(f["ignoreTimeLimit"], "1500");
    EXPECT_EQ(f["ignoreDifference"], "0.5");
}

TEST_F(ConfigStoreTest, failedImports_reportAMessage_andChangeNothing)
{
    ConfigStore(*factory).saveConfig(unusualConfig());
    const QByteArray before = fileBytes();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.xml")));
    const QStringList sources = {
        writeFile(QStringLiteral("malformed.xml"), "<preferences><root type=\"user\"><node name=\"com\">"),
        writeFile(QStringLiteral("laughs.xml"),
            "<!DOCTYPE preferences [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
            "<preferences><root type=\"user\"><node name=\"com\"><node name=\"brindlecote\"><node "
            "name=\"Omvara\">"
            "<map><entry key=\"port\" value=\"&d;\"/></map></node></node></node></root></preferences>"),
        writeFile(QStringLiteral("notes.xml"), "<notes><note>port=COM9</note></notes>"),
        dir.filePath(QStringLiteral("missing.xml")),
        dir.filePath(QStringLiteral("folder.xml")),
    };
    for (const QString &source : sources) {
        ConfigStore store = restart();
        try {
            store.importFrom(source);
            ADD_FAILURE() << "imported " << source.toStdString();
        } catch (const PreferencesError &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(fileBytes(), before) << source.toStdString();
    }
}

TEST_F(ConfigStoreTest, exportIntoAMissingFolder_failsWithThePath)
{
    ConfigStore store(*factory);
    const QString target = dir.filePath(QStringLiteral("gone/Omvara.xml"));
    try {
        store.exportTo(target);
        FAIL() << "exported";
    } catch (const BackingStoreError &e) {
        EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
    }
}

struct SharedCase
{
    const char *switchValue; // nullptr: unset
    bool marker;
    bool shared;
};

class SharedInstallation : public ::testing::TestWithParam<SharedCase>
{
};

TEST_P(SharedInstallation, switchAndMarkerFile_decide)
{
    QTemporaryDir install;
    if (GetParam().marker) {
        QFile marker(install.filePath(ConfigStore::SHARED_MARKER));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    if (GetParam().switchValue)
        ProcessProperties::set(ConfigStore::SHARED_SWITCH, QString::fromLatin1(GetParam().switchValue));
    else
        ProcessProperties::remove(ConfigStore::SHARED_SWITCH);
    EXPECT_EQ(ConfigStore::isSharedInstallation(install.path()), GetParam().shared);
    ProcessProperties::remove(ConfigStore::SHARED_SWITCH);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedInstallation,
    ::testing::Values(SharedCase { nullptr, false, false }, SharedCase { nullptr, true, true },
        SharedCase { "1", false, true }, SharedCase { "yes", false, true }, SharedCase { "0", true, false },
        SharedCase { "false", true, false }, SharedCase { "", true, false }));

TEST(SharedFile, isBelowProgramData_orTheSystemStateFolder)
{
    ProcessProperties::set(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
    EXPECT_EQ(ConfigStore::sharedPreferencesFile(), "C:\\ProgramData/Brindlecote/OmvaraMU/prefs.txt");
    ProcessProperties::set(QStringLiteral("ProgramData"), QString());
    EXPECT_EQ(ConfigStore::sharedPreferencesFile(), "/var/lib/Brindlecote/OmvaraMU/prefs.txt");
    ProcessProperties::remove(QStringLiteral("ProgramData"));
}

} // namespace

// The man page's list of --set keys is written by hand: it names every
// setting that --set takes, so that a new row cannot go unmentioned.
TEST(SettingsManPage, namesEverySettingThatSetTakes)
{
    QFile page(QStringLiteral(OMVARA_MAN_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString whole = QString::fromUtf8(page.readAll());
    // The paragraph of --set: from its tag to the next one.
    const qsizetype begin = whole.indexOf(QStringLiteral(".BI \\-\\-set "));
    ASSERT_GE(begin, 0);
    const QString text = whole.mid(begin, whole.indexOf(QStringLiteral("\n.TP"), begin) - begin);
    for (const omvara::config::Setting &row : omvara::config::settingsTable()) {
        if (!row.settable)
            continue;
        const QRegularExpression named(
            QStringLiteral("^\\.BR? %1\\b").arg(row.name()), QRegularExpression::MultilineOption);
        EXPECT_TRUE(named.match(text).hasMatch()) << "the man page does not name " << qPrintable(row.name());
    }
}
