// Members whose areas are built separately; each body is replaced when its
// area lands. The wiring already reaches them.
#include "mainwindow/zelvo.h"

void Zelvo::firstrun() {}
void Zelvo::changePerlInfo() {}
void Zelvo::on_pushButton_70_clicked(const QString &, const QString &) {}
