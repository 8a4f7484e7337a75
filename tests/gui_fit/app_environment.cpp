// One QApplication for the whole test binary, on the offscreen platform.

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Creates the QApplication before the first test runs and deletes it after the last, keeping a
// platform already named in the environment.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication holds on to argc and argv for its whole life, so both need static storage.
        static int argc = 1;
        static char name[] = "test_gui_fit";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
