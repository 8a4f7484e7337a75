/*
 * Puts modal questions through one replaceable object, so real Qt dialogs and scripted answers are
 * reached by the same calls. prompter() returns whatever slot() holds: a plain Prompter blocks in
 * Qt's own dialogs, while a ScriptedPrompter records each request and answers from its callbacks
 * or queues. set_prompter takes ownership of the new object and hands back the old one, which
 * ScopedPrompter relies on to restore the previous prompter at the end of a scope.
 */
#include "app/prompter.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <mutex>

namespace pravix {

namespace {

// Starts with the default prompter, and set_prompter refills it before returning, so prompter()
// dereferences it without a check.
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
    // The button itself is returned because exec()'s number identifies standard buttons only, not
    // custom ones.
    return box.clickedButton();
}

int Prompter::run(QDialog& dialog) {
    return dialog.exec();
}

QString Prompter::open_file(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter, QString* selected_filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selected_filter);
}

QString Prompter::save_file(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter, QString* selected_filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter);
}

QString Prompter::existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QString> Prompter::text(QWidget* parent, const QString& title, const QString& label,
                                      const QString& initial) {
    // ok tells an accepted empty text from a cancelled dialog; the string is empty in both cases.
    bool ok = false;
    QString out = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<QString> Prompter::item(QWidget* parent, const QString& title, const QString& label,
                                      const QStringList& items, int current) {
    bool ok = false;
    // The false makes the list non-editable, so the user can only pick one of the items.
    QString out = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

QAction* Prompter::menu(QMenu& menu, const QPoint& global_pos) {
    return menu.exec(global_pos);
}

std::optional<QColor> Prompter::colour(QWidget* parent, const QColor& initial, const QString& title) {
    const QColor c = QColorDialog::getColor(initial, parent, title);
    // getColor reports a cancelled dialog as an invalid colour.
    if (!c.isValid()) {
        return std::nullopt;
    }
    return c;
}

Prompter& prompter() {
    return *slot();
}

// A reference taken from prompter() earlier stays valid only while the caller keeps the returned
// pointer; dropping it destroys the old prompter.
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
    // A box under a ScriptedPrompter may never be shown, and isVisible() would then be false for
    // each button; the two attributes single out a deliberate hide.
    for (QAbstractButton* b : box.buttons()) {
        // A button hidden on purpose (an escape-only one) is not shown.
        if (b->testAttribute(Qt::WA_WState_ExplicitShowHide) && b->testAttribute(Qt::WA_WState_Hidden)) {
            continue;
        }
        r.buttons << without_mnemonic(b->text());
    }
    r.has_parent = box.parentWidget() != nullptr;
    // pixelSize() is also -1 for a font set in points.
    r.font_pixel_size = box.testAttribute(Qt::WA_SetFont) ? box.font().pixelSize() : -1;
    return r;
}

ScriptedPrompter::ScriptedPrompter(BoxAnswer answer, DialogAnswer dialog)
    : answer_(std::move(answer)), dialog_(std::move(dialog)) {}

QAbstractButton* ScriptedPrompter::ask(QMessageBox& box) {
    // Recorded before the callback runs, so the record shows the box as it was asked, whatever the
    // callback changes.
    boxes.push_back(record_box(box));
    return answer_ ? answer_(box) : nullptr;
}

int ScriptedPrompter::run(QDialog& dialog) {
    dialogs << dialog.windowTitle();
    // Without a callback the dialog counts as cancelled.
    return dialog_ ? dialog_(dialog) : QDialog::Rejected;
}

namespace {

// Serves the three file calls from one queue. "/tmp/a.pxp;;Projects (*.pxp)" splits at index 10
// into the path and the filter; without ";;" the caller's filter is left alone.
QString take_file(ScriptedPrompter& p, QString* selected_filter) {
    if (p.file_answers.isEmpty()) {
        return {};
    }
    QString answer = p.file_answers.takeFirst();
    const qsizetype sep = answer.indexOf(QStringLiteral(";;"));
    if (sep >= 0) {
        if (selected_filter != nullptr) {
            *selected_filter = answer.mid(sep + 2);
        }
        answer.truncate(sep);
    }
    return answer;
}

}  // namespace

QString ScriptedPrompter::open_file(QWidget* /*parent*/, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selected_filter) {
    // The request must be stored before take_file, which may overwrite *selected_filter; the
    // record keeps the preselected one.
    file_requests.push_back({QStringLiteral("open"), caption, dir, filter,
                             selected_filter != nullptr ? *selected_filter : QString()});
    return take_file(*this, selected_filter);
}

QString ScriptedPrompter::save_file(QWidget* /*parent*/, const QString& caption, const QString& dir,
                                    const QString& filter, QString* selected_filter) {
    file_requests.push_back({QStringLiteral("save"), caption, dir, filter,
                             selected_filter != nullptr ? *selected_filter : QString()});
    return take_file(*this, selected_filter);
}

QString ScriptedPrompter::existing_directory(QWidget* /*parent*/, const QString& caption,
                                             const QString& dir) {
    file_requests.push_back({QStringLiteral("directory"), caption, dir, {}, {}});
    // A folder choice has no filter, so a ";;" part of the answer is cut off and dropped.
    return take_file(*this, nullptr);
}

std::optional<QString> ScriptedPrompter::text(QWidget* /*parent*/, const QString& /*title*/,
                                              const QString& label, const QString& /*initial*/) {
    text_requests << label;
    if (text_answers.empty()) {
        return std::nullopt;
    }
    // An empty optional in the queue is a scripted cancel and is used up like an answer. The value
    // is copied out before erase destroys the front element.
    const bool given = text_answers.front().has_value();
    const QString value = given ? *text_answers.front() : QString();
    text_answers.erase(text_answers.begin());
    if (!given) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> ScriptedPrompter::item(QWidget* parent, const QString& title, const QString& label,
                                              const QStringList& /*items*/, int /*current*/) {
    // List choices share the request log and answer queue of text inputs, so the script must queue
    // both in the order they are asked. The answer is not checked against the items.
    return text(parent, title, label);
}

QAction* ScriptedPrompter::menu(QMenu& menu, const QPoint& /*global_pos*/) {
    QStringList texts;
    for (QAction* a : menu.actions()) {
        if (!a->isSeparator()) {
            texts << without_mnemonic(a->text());
        }
    }
    // Disabled actions are listed as well, though the search below won't choose them.
    menus.push_back(texts);
    if (menu_answers.isEmpty()) {
        return nullptr;
    }
    // The answer is used up even when no action matches it, which then counts as a dismissal.
    const QString want = menu_answers.takeFirst();
    for (QAction* a : menu.actions()) {
        // Separators are skipped because their text is usually empty and would match the "" that
        // stands for no choice.
        if (!a->isSeparator() && a->isEnabled() && without_mnemonic(a->text()) == want) {
            return a;
        }
    }
    return nullptr;
}

std::optional<QColor> ScriptedPrompter::colour(QWidget* /*parent*/, const QColor& /*initial*/,
                                               const QString& /*title*/) {
    if (colour_answers.empty()) {
        return std::nullopt;
    }
    const std::optional<QColor> out = colour_answers.front();
    colour_answers.erase(colour_answers.begin());
    return out;
}

// The first match wins, and hidden buttons are searched too, although record_box leaves them out.
QAbstractButton* ScriptedPrompter::button_by_text(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons()) {
        if (without_mnemonic(b->text()) == text) {
            return b;
        }
    }
    return nullptr;
}

// The raw pointer is taken before p is moved from. get() needs a non-null p: for null,
// set_prompter installs a default that current_ doesn't point to.
ScopedPrompter::ScopedPrompter(std::unique_ptr<Prompter> p) : current_(p.get()) {
    previous_ = set_prompter(std::move(p));
}

ScopedPrompter::~ScopedPrompter() {
    // The returned prompter is dropped here, which destroys the one this scope installed, so
    // references from get() end with it. Nested scopes must close in reverse order for each to
    // restore the right one.
    set_prompter(std::move(previous_));
}

}  // namespace pravix
