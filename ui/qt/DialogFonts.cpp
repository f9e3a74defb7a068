#include "ui/qt/DialogFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// a * b / c rounded to the nearest integer, as the dialog framework rounds.
int MulDiv(int a, int b, int c)
{
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// The weight of the family's upright face nearest at or above `weight`, or
// its heaviest when none is that heavy. Asked for a weight between two faces
// (300 where a family has 200 and 400), the font system may take the lighter
// one, which draws thin, pale text; the weight given is a lower bound here.
int FaceWeightAtLeast(const QString& family, int weight)
{
    int atLeast = INT_MAX;
    int heaviest = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style))
            continue;
        const int face = QFontDatabase::weight(family, style);
        if (face >= weight)
            atLeast = std::min(atLeast, face);
        heaviest = std::max(heaviest, face);
    }
    if (atLeast != INT_MAX)
        return atLeast;
    return heaviest > 0 ? heaviest : weight;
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
    const int wanted = std::clamp(weight, 100, 900);
    font.setWeight(static_cast<QFont::Weight>(FaceWeightAtLeast(QFontInfo(font).family(), wanted)));
    // The largest pixel size whose line height fits the cell.
    int pixelSize = cellHeight;
    for (; pixelSize > 1; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    font.setPixelSize(pixelSize);
    const qreal naturalWidth = QFontMetricsF(font).averageCharWidth();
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
