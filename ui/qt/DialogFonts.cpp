/*
 * Builds the window's fonts and turns dialog units into pixels. BaseUnitsOf measures a font, and
 * Map applies the result to a template rectangle, so the units must come from the font the dialog
 * itself uses.
 */
#include "ui/qt/DialogFonts.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// a * b / c rounded to the nearest integer, as the dialog framework rounds.
int MulDiv(int a, int b, int c)
{
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

QFont DialogFont()
{
    QFont font;
    font.setFamilies({"Myriad Pro", "DejaVu Sans", "Liberation Sans", "Arial"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

QFont LogicalFont(int cellHeight, int averageWidth, int weight)
{
    QFont font = QGuiApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    // The largest pixel size whose line height fits the cell.
    int pixelSize = cellHeight;
    // Counts down from the cell height, since a line is usually taller than its pixel size; it
    // stops at 1 even if that does not fit.
    for (; pixelSize > 1; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    font.setPixelSize(pixelSize);
    const qreal naturalWidth = QFontMetricsF(font).averageCharWidth();
    // Stretch is a percentage: a wanted width of 6 against a natural 7 gives 86. The check avoids
    // dividing by zero.
    if (naturalWidth > 0)
        font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * averageWidth / naturalWidth)), 50, 200));
    return font;
}

QRect DialogBaseUnits::Map(int left, int top, int width, int height) const
{
    // With base units 7 by 16, the rectangle 22, 150, 80, 15 becomes 39, 300, 140, 30; 38.5 rounds
    // up.
    return QRect(MulDiv(left, x, 4), MulDiv(top, y, 8), MulDiv(width, x, 4), MulDiv(height, y, 8));
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabetWidth = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing 52 letters' width by 26 gives twice the average, so adding 1 before halving rounds
    // it: 390 gives 15, then 8.
    return {(alphabetWidth / 26 + 1) / 2, metrics.height()};
}
