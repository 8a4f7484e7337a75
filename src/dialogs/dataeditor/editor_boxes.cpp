/*
 * Fills in a message box with a single OK button and passes it to the prompter; the box is a
 * local, so it ends with the call.
 */
#include "dialogs/dataeditor/editor_boxes.hpp"

#include "app/prompter.hpp"

namespace pravix::dataeditor {

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              const QString& informative) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(icon);
    box.setText(text);
    if (!informative.isEmpty()) {
        box.setInformativeText(informative);
    }
    box.setStandardButtons(QMessageBox::Ok);
    prompter().ask(box);
}

}  // namespace pravix::dataeditor
