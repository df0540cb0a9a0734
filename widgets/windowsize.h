#pragma once
// The size and place every window of the panel opens with.
class QWidget;

// Centres winref on the desktop (all screens together) and fixes its size at
// Wwidth by Wheight, so that the user cannot resize it. A window larger than
// the desktop gets a negative x or y and is still sized as asked.
void windowsize(int Wwidth, int Wheight, QWidget *winref);
