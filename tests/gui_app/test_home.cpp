// Points HOME, XDG_DATA_HOME and the temporary folder at a private folder,
// so that nothing a test runs writes into the real user's files.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrivateHome : public ::testing::Environment {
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
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
