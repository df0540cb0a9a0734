// Members whose areas are built separately; each body is replaced when its
// area lands. The wiring already reaches them.
#include "mainwindow/zelvo.h"
