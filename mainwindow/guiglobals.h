#pragma once
// Process-wide values of the windows, under the names the whole program uses.
class QTextEdit;
namespace Ui {
class Zelvo;
}

// The main window's log pane; every window appends its lines here.
extern QTextEdit *mainLog;
// The main window's form, which also holds the app model.
extern Ui::Zelvo *mainUi;
