#include "ui/qt/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// Everything is drawn on a 256 x 256 grid and scaled to the requested size.
constexpr qreal kGrid = 256.0;

void DrawTile(QPainter& p)
{
    QLinearGradient fill(0, 16, 0, 240);
    fill.setColorAt(0.0, QColor(0x3a, 0x7b, 0xe0));
    fill.setColorAt(1.0, QColor(0x17, 0x3a, 0x86));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(12, 12, 232, 232), 48, 48);
    p.fillPath(tile, fill);
    p.setPen(QPen(QColor(0x10, 0x2a, 0x63), 6));
    p.drawPath(tile);
}

void DrawChip(QPainter& p)
{
    const QColor metal(0xe8, 0xee, 0xf7);
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    // Offsets run 84, 110, 136, 162, so the last pin ends at 174, inside the body's 64 to 192
    // span. Each pin reaches 4 units under the body, which is why the body is drawn afterwards.
    for (int i = 0; i < 4; ++i) {
        const qreal offset = 84 + i * 26;
        p.drawRect(QRectF(offset, 46, 12, 22));  // top pins
        p.drawRect(QRectF(offset, 188, 12, 22)); // bottom pins
        p.drawRect(QRectF(46, offset, 22, 12));  // left pins
        p.drawRect(QRectF(188, offset, 22, 12)); // right pins
    }
    p.setBrush(QColor(0x24, 0x2c, 0x3a));
    p.setPen(QPen(metal, 8));
    p.drawRoundedRect(QRectF(64, 64, 128, 128), 14, 14);
}

void DrawFlash(QPainter& p, bool large)
{
    const QPolygonF bolt =
        large ? QPolygonF({{150, 30}, {80, 140}, {122, 140}, {100, 226}, {180, 110}, {136, 110}, {166, 30}})
              : QPolygonF({{160, 14}, {60, 142}, {118, 142}, {88, 244}, {200, 104}, {140, 104}, {184, 14}});
    p.setPen(QPen(QColor(0x7a, 0x3d, 0x00), large ? 8 : 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xff, 0xc1, 0x07));
    p.drawPolygon(bolt);
}

} // namespace

QImage DrawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kGrid, size / kGrid);
    DrawTile(p);
    const bool large = size >= 32;
    if (large)
        DrawChip(p);
    DrawFlash(p, large);
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}
