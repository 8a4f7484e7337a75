// The composition: the shell runs the program, the window is built here with
// its project controller, and files handed over go to the controller.

#include <memory>

#include "app/startup.hpp"
#include "controller/project_controller.hpp"
#include "mainwindow/mainwindow.hpp"

int main(int argc, char* argv[]) {
    pravix::set_signal_rules();
    return pravix::run_application(argc, argv, [] {
        auto window = std::make_unique<pravix::MainWindow>();
        pravix::MainWindow* w = window.get();
        pravix::StartedWindow started;
        started.open_path = [w](const QString& path) { w->project->handle_open_file_request(path); };
        started.open_url = [w](const QUrl& url) { w->project->handle_open_file_request(url); };
        started.message = [w](const QString& m) { w->timed_text(m); };
        started.window = std::move(window);
        return started;
    });
}
