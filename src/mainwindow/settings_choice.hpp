#pragma once
// What the settings window hands back to the main window, and the command
// line of the instance started after the settings were reset.

#include <QStringList>

#include <vector>

namespace pravix {

struct SettingsChoice {
    bool okay = false;   // Ok was pressed: apply the values below
    bool reset = false;  // "Reset to Defaults" was confirmed
    int basefont = 10;
    std::vector<double> fontratios{1.2, 0.8, 0.75};
    int resfont = 10;
    int custfont = 10;
    int residmarkersize = 7;
    double dpiscale = 0.1;
};

// The arguments the new instance gets: this process's command line without
// the program name, so a file named there is opened again.
QStringList relaunch_arguments_from(const QStringList& command_line);

}  // namespace pravix
