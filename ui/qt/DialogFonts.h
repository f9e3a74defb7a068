#pragma once
#include <QFont>
#include <QRect>

// The window's own font: "Myriad Pro", 9 points, normal weight; where that
// face is missing, a close and common sans-serif face.
QFont DialogFont();

// A font given the way the Windows font functions take it: the cell height
// and the average character width in pixels, a weight from 100 to 900, the
// system's default face. The width is met by stretching the face; the weight
// is that of the face's nearest at or above the one asked for.
QFont LogicalFont(int cellHeight, int averageWidth, int weight);

// The average character size of a font by which dialog units become pixels:
// x units are quarters of the width, y units eighths of the height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;

    QRect Map(int left, int top, int width, int height) const;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);
