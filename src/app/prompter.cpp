#include "app/prompter.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>

#include <mutex>

namespace pravix {

namespace {

std::unique_ptr<Prompter>& slot() {
    static std::unique_ptr<Prompter> p = std::make_unique<Prompter>();
    return p;
}

QString without_mnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

}  // namespace

QAbstractButton* Prompter::ask(QMessageBox& box) {
    box.exec();
    return box.clickedButton();
}

int Prompter::run(QDialog& dialog) {
    return dialog.exec();
}

Prompter& prompter() {
    return *slot();
}

std::unique_ptr<Prompter> set_prompter(std::unique_ptr<Prompter> p) {
    std::unique_ptr<Prompter> old = std::move(slot());
    slot() = p ? std::move(p) : std::make_unique<Prompter>();
    return old;
}

BoxRecord record_box(const QMessageBox& box) {
    BoxRecord r;
    r.title = box.windowTitle();
    r.text = box.text();
    r.informative = box.informativeText();
    r.detailed = box.detailedText();
    r.icon = static_cast<int>(box.icon());
    for (QAbstractButton* b : box.buttons()) {
        // A button hidden on purpose (an escape-only one) is not shown.
        if (b->testAttribute(Qt::WA_WState_ExplicitShowHide) && b->testAttribute(Qt::WA_WState_Hidden)) {
            continue;
        }
        r.buttons << without_mnemonic(b->text());
    }
    r.has_parent = box.parentWidget() != nullptr;
    r.font_pixel_size = box.testAttribute(Qt::WA_SetFont) ? box.font().pixelSize() : -1;
    return r;
}

ScriptedPrompter::ScriptedPrompter(BoxAnswer answer, DialogAnswer dialog)
    : answer_(std::move(answer)), dialog_(std::move(dialog)) {}

QAbstractButton* ScriptedPrompter::ask(QMessageBox& box) {
    boxes.push_back(record_box(box));
    return answer_ ? answer_(box) : nullptr;
}

int ScriptedPrompter::run(QDialog& dialog) {
    dialogs << dialog.windowTitle();
    return dialog_ ? dialog_(dialog) : QDialog::Rejected;
}

QAbstractButton* ScriptedPrompter::button_by_text(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons()) {
        if (without_mnemonic(b->text()) == text) {
            return b;
        }
    }
    return nullptr;
}

ScopedPrompter::ScopedPrompter(std::unique_ptr<Prompter> p) : current_(p.get()) {
    previous_ = set_prompter(std::move(p));
}

ScopedPrompter::~ScopedPrompter() {
    set_prompter(std::move(previous_));
}

}  // namespace pravix
