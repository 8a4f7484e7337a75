#pragma once
// SettingWindow: the modal "Settings" window with one slider per font size,
// the residual marker size and the interface scale. Ok recomputes every
// value from the sliders and sets `okay`; a confirmed "Reset to Defaults"
// sets `reset`. The caller applies what it reads back.

#include <QDialog>

#include <vector>

class QSlider;

namespace pravix {

class SettingWindow : public QDialog {
    Q_OBJECT
public:
    SettingWindow(int basefont, std::vector<double> fontratios, double resfont, double custfont,
                  double residmarkersize, int px, double dpiscale, QWidget* parent = nullptr);

    void reset_to_defaults();
    void accept_values();
    void cancel();

    int basefont = 0;
    std::vector<double> fontratios;
    double resfont = 0.0;
    double custfont = 0.0;
    double residmarkersize = 0.0;
    double dpiscale = 0.0;
    bool okay = false;
    bool reset = false;
    QSlider* slider = nullptr;
    QSlider* slider2 = nullptr;
    QSlider* slider3 = nullptr;
    QSlider* slider4 = nullptr;
    QSlider* slider5 = nullptr;
    QSlider* slider6 = nullptr;
    QSlider* slider7 = nullptr;
    QSlider* slider10 = nullptr;
};

}  // namespace pravix
