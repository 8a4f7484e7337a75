#pragma once
// The set-up main window tests share: the settings file in a private
// folder, a scripted prompter installed and the real main window; the
// tear-down undoes them in the reverse order.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

class WindowFixture : public ::testing::Test {
protected:
    // Points the settings at the private file and installs a prompter that
    // answers with these. Call it under ASSERT_NO_FATAL_FAILURE.
    void install_prompter(ScriptedPrompter::BoxAnswer boxes, ScriptedPrompter::DialogAnswer dialogs = {}) {
        ASSERT_TRUE(dir_.isValid());
        settings::set_settings_file(settings_path());
        auto p = std::make_unique<ScriptedPrompter>(std::move(boxes), std::move(dialogs));
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    }
    void TearDown() override {
        window_.reset();
        scope_.reset();
        settings::set_settings_file(QString());
    }
    QString settings_path() const { return dir_.filePath(QStringLiteral("settings.ini")); }

    QTemporaryDir dir_;
    ScriptedPrompter* prompts_ = nullptr;
    std::unique_ptr<ScopedPrompter> scope_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace pravix
