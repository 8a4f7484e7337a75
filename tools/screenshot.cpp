// Opens a data file in the real main window, fits it with both bands shown at 95 %
// and writes the window as a PNG:
//     pravix-screenshot DATA_FILE OUTPUT.png
// It starts the program's own way (style, fonts, icon) on the offscreen
// platform unless another one is asked for, with a private settings file.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "../forms/ui_mainwindow.h"
#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "controller/project_controller.hpp"
#include "mainwindow/mainwindow.hpp"

namespace {

const QString kFamily = QStringLiteral("Exponential");
const QString kModel = QStringLiteral("a*exp(-b*x)+c");
const QString kConfidence = QStringLiteral("95% Confidence");

void fail(const QString& why) {
    std::fprintf(stderr, "pravix-screenshot: %s\n", why.toLocal8Bit().constData());
    QCoreApplication::exit(1);
}

// Picks an item the way a click in the box's list does.
bool pick(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    if (i < 0) {
        return false;
    }
    box->setCurrentIndex(i);
    Q_EMIT box->activated(i);
    return true;
}

void fit_and_save(pravix::MainWindow& w, const QString& output, const pravix::ScriptedPrompter& prompts) {
    Ui::MainWindow& ui = *w.ui;
    if (!prompts.boxes.empty()) {
        fail(QStringLiteral("a box was shown: ") + prompts.boxes.front().text);
        return;
    }
    if (!w.dataflag) {
        fail(QStringLiteral("the data file was not read"));
        return;
    }
    if (!pick(ui.fnChoose, kFamily) || !pick(ui.PreChoose, kModel)) {
        fail(QStringLiteral("the model ") + kModel + QStringLiteral(" is not in the catalogue"));
        return;
    }
    if (!pick(ui.predBox, kConfidence)) {
        fail(QStringLiteral("no ") + kConfidence + QStringLiteral(" level"));
        return;
    }
    ui.predck->setChecked(true);
    ui.funck->setChecked(true);
    ui.fitButton->click();
    if (!w.dsets[0].fitted_flag) {
        fail(QStringLiteral("the fit did not run"));
        return;
    }
    if (!prompts.boxes.empty()) {
        fail(QStringLiteral("a box was shown: ") + prompts.boxes.front().text);
        return;
    }
    w.repaint();
    const QImage image = w.grab().toImage();
    if (image.isNull() || !image.save(output, "PNG")) {
        fail(QStringLiteral("could not write ") + output);
        return;
    }
    QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pravix-screenshot DATA_FILE OUTPUT.png\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    // The start-up hands the first argument to the window as the file to
    // open; the output path is ours.
    int app_argc = 2;

    QTemporaryDir settings_dir;
    if (!settings_dir.isValid()) {
        std::fprintf(stderr, "pravix-screenshot: no temporary folder\n");
        return 1;
    }
    pravix::settings::set_settings_file(settings_dir.filePath(QStringLiteral("settings.ini")));
    auto scripted = std::make_unique<pravix::ScriptedPrompter>();
    const pravix::ScriptedPrompter* prompts = scripted.get();
    pravix::ScopedPrompter scope(std::move(scripted));

    const int status = pravix::run_application(app_argc, argv, [&] {
        auto window = std::make_unique<pravix::MainWindow>();
        pravix::MainWindow* w = window.get();
        w->resize(1280, 860);
        pravix::StartedWindow started;
        started.open_path = [w, output, prompts](const QString& path) {
            w->project->handle_open_file_request(path);
            QTimer::singleShot(0, w, pravix::guard("screenshot", [w, output, prompts] {
                                   fit_and_save(*w, output, *prompts);
                               }));
        };
        started.open_url = [](const QUrl&) {};
        started.message = [w](const QString& m) { w->timed_text(m); };
        started.window = std::move(window);
        return started;
    });
    return status;
}
