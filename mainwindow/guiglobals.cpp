/*
 * Defines the two shared window globals; both start as null.
 */
#include "mainwindow/guiglobals.h"

QTextEdit *mainLog = nullptr;
Ui::Zelvo *mainUi = nullptr;
