// The settings file in a private folder for the whole binary; the private
// HOME and the QApplication come from the shared environments listed
// before this file.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "app/settings.hpp"

namespace {

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<QTemporaryDir>();
        pravix::settings::set_settings_file(dir_->filePath(QStringLiteral("settings.ini")));
    }
    void TearDown() override {
        pravix::settings::set_settings_file(QString());
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);

}  // namespace
