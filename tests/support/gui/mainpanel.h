#pragma once
// The main window on a fixture root, run in the root as the program is (the
// packages' commands are relative to it), with every vendor host pointing at
// an address where nothing answers. The window is made by open(), once the
// test has laid out the root; the destructor closes it and empties the
// process-wide tables it filled.
//     MainPanel p;
//     stackapps::write(p.fx);
//     Zelvo &w = p.open();
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "support/fixture.h"

#include <QString>
#include <QStringList>

#include <memory>

struct MainPanel
{
    Fixture fx;
    std::unique_ptr<Zelvo> w;

    MainPanel();
    ~MainPanel();
    MainPanel(const MainPanel &) = delete;
    MainPanel &operator=(const MainPanel &) = delete;

    Zelvo &open(); // made and shown
    Ui::Zelvo &ui() { return *w->ui; }
    QStringList log() const; // the log pane's lines

private:
    QString m_oldCwd;
};
