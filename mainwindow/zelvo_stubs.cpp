// Members the start-up calls whose areas are built separately; each body is
// replaced when its area lands.
#include "mainwindow/zelvo.h"

void Zelvo::buildAppMenus() {}
void Zelvo::buildTrayMenu() {}
void Zelvo::setupTrayIcon() {}
void Zelvo::connectSignalAndSlot(bool) {}
void Zelvo::statechange() {}
void Zelvo::Actioncheck() {}
void Zelvo::firstrun() {}
void Zelvo::watchapps() {}
void Zelvo::changePerlInfo() {}
void Zelvo::sequenceFocus() {}
