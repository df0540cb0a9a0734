#pragma once
// The title strip that the frameless dialogs share: the product icon on the
// left and a flat close button that turns red under the pointer.
class QLabel;
class QPushButton;
class QWidget;

namespace titlestrip {
// The product icon, scaled into 20 by 20 at (8, 8).
QLabel *icon(QWidget *parent, const char *objectName);
// The close button, 35 by 35 at (x, 0).
QPushButton *closeButton(QWidget *parent, const char *objectName, int x);
} // namespace titlestrip
