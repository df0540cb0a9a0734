// Members whose areas are built separately; each body is replaced when its
// area lands. The wiring already reaches them.
#include "mainwindow/zelvo.h"

void Zelvo::firstrun() {}
void Zelvo::watchapps() {}
void Zelvo::changePerlInfo() {}
void Zelvo::sequenceFocus() {}
void Zelvo::on_pushButton_3_clicked() {}
QString Zelvo::open(const QString &) { return QString(); }
void Zelvo::on_pushButton_45_clicked() {}
void Zelvo::aboutopen() {}
void Zelvo::on_pushButton_21_clicked() {}
void Zelvo::on_pushButton_24_clicked() {}
void Zelvo::on_pushButton_22_clicked() {}
void Zelvo::on_pushButton_18_clicked() {}
void Zelvo::on_pushButton_32_clicked() {}
void Zelvo::on_pushButton_33_clicked() {}
void Zelvo::on_pushButton_34_clicked() {}
void Zelvo::on_pushButton_69_clicked() {}
void Zelvo::on_pushButton_2_clicked() {}
void Zelvo::on_pushButton_clicked() {}
void Zelvo::hideZelvo() {}
void Zelvo::minimizeZelvo() {}
void Zelvo::restoreZelvo() {}
void Zelvo::ZelvoStart() {}
void Zelvo::PhpExtension(const QString &) {}
void Zelvo::changeVersion(int, int) {}
void Zelvo::on_pushButton_70_clicked(const QString &, const QString &) {}
void Zelvo::on_pushButton_36_clicked() {}
void Zelvo::on_pushButton_7_clicked() {}
