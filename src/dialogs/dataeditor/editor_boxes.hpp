#pragma once
// Message boxes of the data editor, run through the prompter.

#include <QMessageBox>
#include <QString>

namespace pravix::dataeditor {

// Builds a modal box with one standard button set and runs it.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              const QString& informative = {});

}  // namespace pravix::dataeditor
