// The label editor's launcher: one editor per opening, run modally; every
// change reaches the graph while it is open.

#include "app/prompter.hpp"
#include "dialogs/labeleditor/label_editor_window.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

void MainWindow::graph_layout(const QString& select) {
    GraphWindow editor(*this, px, select);
    prompter().run(editor);
}

}  // namespace pravix
