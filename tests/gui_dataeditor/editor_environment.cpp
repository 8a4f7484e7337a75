// One offscreen QApplication for the binary, with HOME, the temporary
// folder and the settings file in a private folder.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "app/settings.hpp"

namespace {

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<QTemporaryDir>();
        const QByteArray root = dir_->path().toLocal8Bit();
        qputenv("HOME", root + "/home");
        qputenv("XDG_DATA_HOME", root + "/home/.local/share");
        qputenv("XDG_CONFIG_HOME", root + "/home/.config");
        qputenv("TMPDIR", root + "/tmp");
        for (const char* sub : {"/home", "/tmp"}) {
            QDir().mkpath(QString::fromLocal8Bit(root + sub));
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "test_gui_dataeditor";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        pravix::settings::set_settings_file(dir_->filePath(QStringLiteral("settings.ini")));
    }
    void TearDown() override {
        pravix::settings::set_settings_file(QString());
        app_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);

}  // namespace
