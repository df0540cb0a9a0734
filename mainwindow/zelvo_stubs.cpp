// Members whose areas are built separately; each body is replaced when its
// area lands. The wiring already reaches them.
#include "mainwindow/zelvo.h"

void Zelvo::firstrun() {}
void Zelvo::watchapps() {}
void Zelvo::changePerlInfo() {}
void Zelvo::changeVersion(int, int) {}
