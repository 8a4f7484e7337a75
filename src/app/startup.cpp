#include "app/startup.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace pravix {

int run_application(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pravix"));
    window.setCentralWidget(new QLabel(QStringLiteral("Pravix"), &window));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}

}  // namespace pravix
