/*
 * Turns a set of font sizes, ratios and scales into whole-number slider positions and, on Ok, back
 * into values the caller can read from the public fields. The constructor builds the rows from one
 * table, and each slider writes its position into a read-only box beside it. Until Ok is pressed
 * the fields keep the values passed in, however far the sliders move. Ok and a confirmed reset
 * both end in accept(), so the dialog result can't tell them apart; `okay` and `reset` do.
 */
#include "dialogs/settings/settings_window.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "plot/font_size.hpp"

namespace pravix {

namespace {

// The whole part of a value for a slider; non-finite or huge values land
// beyond the ends of every slider's range.
int whole(double v) {
    // std::clamp passes NaN through unchanged, and casting NaN to int is undefined, so it is
    // caught first.
    if (std::isnan(v)) {
        return 0;
    }
    // Clamping comes before the cast because a double outside int's range has no defined
    // conversion; 10.9 gives 10.
    return static_cast<int>(std::trunc(std::clamp(v, -1e6, 1e6)));
}

// A missing ratio counts as 1.0, so a short list starts that row at the base size instead of
// reading past the end.
double ratio(const std::vector<double>& ratios, std::size_t i) {
    return i < ratios.size() ? ratios[i] : 1.0;
}

}  // namespace

SettingWindow::SettingWindow(int basefont_, std::vector<double> fontratios_, double resfont_,
                             double custfont_, double residmarkersize_, int px, double dpiscale_,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("settingWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    basefont = basefont_;
    fontratios = std::move(fontratios_);
    resfont = resfont_;
    custfont = custfont_;
    residmarkersize = residmarkersize_;
    dpiscale = dpiscale_;
    setMinimumWidth(35 * px);
    okay = false;
    reset = false;
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(std::max(1, px));
    setFont(font);

    auto* button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    button_box->setObjectName(QStringLiteral("button_box"));
    connect(button_box, &QDialogButtonBox::accepted, this, guard("settings ok", [this] { accept_values(); }));
    connect(button_box, &QDialogButtonBox::rejected, this, guard("settings cancel", [this] { cancel(); }));
    auto* reset_button = new QPushButton(QStringLiteral("Reset to Defaults"));
    reset_button->setObjectName(QStringLiteral("reset_button"));
    // A button with ActionRole triggers neither accepted nor rejected, hence its own clicked
    // connection below.
    button_box->addButton(reset_button, QDialogButtonBox::ActionRole);
    connect(reset_button, &QPushButton::clicked, this,
            guard("settings reset", [this] { reset_to_defaults(); }));

    // `slider` points at the window's member, so the loop that creates the widgets can also fill
    // the fields accept_values() reads. Row order matters: the layout below picks rows by index,
    // with 6 the GUI font and 7 the residual markers.
    struct Row {
        QSlider** slider;
        const char* name;
        const char* label;
        int minimum;
        int maximum;
        int start;
    };
    // The size rows start where the graph draws them (one rounding rule).
    const Row rows[] = {
        {&slider, "slider", "Axes Labels", 8, 30, basefont},
        {&slider2, "slider2", "Main Title", 8, 30, plot::font_points(basefont, ratio(fontratios, 0))},
        {&slider3, "slider3", "Axes Values", 8, 30, plot::font_points(basefont, ratio(fontratios, 1))},
        {&slider4, "slider4", "Legend", 8, 30, plot::font_points(basefont, ratio(fontratios, 2))},
        {&slider5, "slider5", "Results Boxes", 6, 18, whole(resfont)},
        {&slider6, "slider6", "Custom Box", 6, 18, whole(custfont)},
        // Whole hundredths; a rounding error of the product must not lose one.
        {&slider7, "slider7", "GUI font", 9, 16, whole(std::round(dpiscale * 100.0))},
        {&slider10, "slider10", "Residual Markers", 2, 20, whole(residmarkersize)},
    };
    for (const Row& r : rows) {
        auto* s = new QSlider(Qt::Horizontal);
        s->setObjectName(QString::fromLatin1(r.name));
        if (r.slider == &slider) {
            s->setMinimumWidth(10 * px);
        }
        s->setTickPosition(QSlider::NoTicks);
        s->setPageStep(1);
        // The range must be set before the value, since setValue clamps to the current range. A
        // start outside it lands on the nearest end.
        s->setMinimum(r.minimum);
        s->setMaximum(r.maximum);
        s->setValue(r.start);
        *r.slider = s;
    }
    std::vector<QHBoxLayout*> lays;
    for (const Row& r : rows) {
        QSlider* s = *r.slider;
        auto* label = new QLabel(QString::fromLatin1(r.label));
        label->setFixedWidth(8 * px);
        auto* box = new QLineEdit;
        // Drops the six letters of "slider": "slider10" gives "val10" and "slider" gives "val".
        box->setObjectName(QStringLiteral("val") + QString::fromLatin1(r.name).mid(6));
        connect(s, &QSlider::valueChanged, box,
                guard("settings read-out", [box](int v) { box->setText(QString::number(v)); }));
        auto* lay = new QHBoxLayout;
        lay->addWidget(label);
        lay->addWidget(s);
        lay->addWidget(box);
        box->setFixedWidth(2 * px);
        // The slider got its value before the connection existed, so the first text is written by
        // hand.
        box->setText(QString::number(s->value()));
        box->setReadOnly(true);
        lays.push_back(lay);
    }

    auto heading = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };
    auto* layout = new QVBoxLayout;
    layout->addWidget(heading("Graph font sizes"));
    for (int i : {0, 1, 2, 3}) {
        layout->addLayout(lays[static_cast<std::size_t>(i)]);
    }
    layout->addSpacing(15);
    layout->addWidget(heading("Formula and result box font sizes"));
    layout->addLayout(lays[4]);
    layout->addLayout(lays[5]);
    layout->addSpacing(15);
    layout->addWidget(heading("Residual graph visibility"));
    layout->addLayout(lays[7]);
    layout->addSpacing(15);
    layout->addWidget(heading("GUI font scaling"));
    layout->addLayout(lays[6]);
    layout->addSpacing(15);
    layout->addWidget(button_box);
    setLayout(layout);
}

void SettingWindow::reset_to_defaults() {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Reset Application"));
    box.setText(
        QStringLiteral("Are you sure you want to reset the application?\nAll active work will be lost!"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    // On No, the settings window stays open with the sliders untouched. On Yes, the value fields
    // aren't updated from the sliders.
    if (prompter().ask(box) == box.button(QMessageBox::Yes)) {
        reset = true;
        accept();
    }
}

void SettingWindow::accept_values() {
    // The new base is stored first because the ratios are relative to it: base 12 and title 18
    // give 1.5. The slider's minimum of 8 rules out division by zero.
    basefont = slider->value();
    const double base = basefont;
    fontratios = {slider2->value() / base, slider3->value() / base, slider4->value() / base};
    resfont = slider5->value();
    custfont = slider6->value();
    residmarkersize = slider10->value();
    dpiscale = slider7->value() / 100.0;
    okay = true;
    accept();
}

void SettingWindow::cancel() {
    reject();
}

}  // namespace pravix
