#pragma once
#include <QIcon>
#include <QImage>

// The application's icon, drawn in code so that every size is sharp: a blue
// tile with a memory chip and a yellow flash across it (the chip is left out
// at the smallest sizes, where it would be a blur).
QImage DrawAppIcon(int size);

// The icon in the sizes a title bar, a task bar and a menu use.
QIcon AppIcon();
