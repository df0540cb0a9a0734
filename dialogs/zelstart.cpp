#include "dialogs/zelstart.h"

zelstart::zelstart(QWidget *parent) : QDialog(parent) {}

zelstart::~zelstart() = default;
