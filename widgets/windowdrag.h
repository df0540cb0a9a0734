#pragma once
// Dragging a window that has no title bar.
class QWidget;

// Lets the user drag window with the mouse: a press on it (or on a child that
// leaves the press to it) keeps the point under the pointer, and each move
// while the button is held puts the window so that this point stays under the
// pointer. The window takes those presses and moves itself; other mouse
// events reach it as before. The drag lives as long as the window.
void enableWindowDrag(QWidget *window);
