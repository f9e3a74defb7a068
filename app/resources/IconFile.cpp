#include "IconFile.h"

#include <QtEndian>

namespace {

// The 16 colours of the standard Windows palette.
const QList<QRgb> kStandardColours = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                                      0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                                      0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};

constexpr int kBitmapHeaderSize = 40;

void Put16(QByteArray& out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// Blue, green, red and a fourth byte, as bitmaps keep a colour.
void PutColour(QByteArray& out, QRgb colour, char fourth)
{
    out.append(static_cast<char>(qBlue(colour)));
    out.append(static_cast<char>(qGreen(colour)));
    out.append(static_cast<char>(qRed(colour)));
    out.append(fourth);
}

void Put32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// Bitmap rows are padded to whole 32-bit words.
int RowBytes(int width, int bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

// The colour table, the pixels (rows bottom-up) of an image in 4 or 8 bits.
QByteArray IndexedPixels(const QImage& image, int bitCount)
{
    const QImage indexed = bitCount == 4 ? image.convertToFormat(QImage::Format_Indexed8, kStandardColours)
                                         : image.convertToFormat(QImage::Format_Indexed8);
    QByteArray out;
    const QList<QRgb> colours = indexed.colorTable();
    for (int i = 0; i < (1 << bitCount); ++i) {
        PutColour(out, i < colours.size() ? colours[i] : 0, 0);
    }
    for (int y = indexed.height() - 1; y >= 0; --y) {
        QByteArray row(RowBytes(indexed.width(), bitCount), '\0');
        for (int x = 0; x < indexed.width(); ++x) {
            const int index = indexed.pixelIndex(x, y);
            if (bitCount == 8)
                row[x] = static_cast<char>(index);
            else
                row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 ? index : index << 4));
        }
        out.append(row);
    }
    return out;
}

// Full-colour pixels, blue, green, red and alpha, rows bottom-up.
QByteArray FullColourPixels(const QImage& image)
{
    QByteArray out;
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            PutColour(out, image.pixel(x, y), static_cast<char>(qAlpha(image.pixel(x, y))));
    return out;
}

// One bit a pixel, set where the pixel is transparent; rows bottom-up.
QByteArray TransparencyMask(const QImage& image)
{
    QByteArray out;
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row(RowBytes(image.width(), 1), '\0');
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// An icon image as the file holds it: a bitmap header with twice the height
// (colour and mask), the colours, the mask.
QByteArray IconImageOf(const QImage& image, int bitCount)
{
    const QByteArray colours = bitCount == 32 ? FullColourPixels(image) : IndexedPixels(image, bitCount);
    const QByteArray mask = TransparencyMask(image);
    QByteArray out;
    Put32(out, kBitmapHeaderSize);
    Put32(out, image.width());
    Put32(out, image.height() * 2);
    Put16(out, 1); // planes
    Put16(out, bitCount);
    Put32(out, 0); // no compression
    Put32(out, colours.size() + mask.size());
    for (int i = 0; i < 4; ++i)
        Put32(out, 0); // resolution, colours used and important: the defaults
    return out + colours + mask;
}

} // namespace

QByteArray IconFileOf(const std::vector<QImage>& images)
{
    struct Entry {
        int size;
        int bitCount;
        QByteArray bytes;
    };
    std::vector<Entry> entries;
    for (const QImage& image : images) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int bitCount : {4, 8, 32})
            entries.push_back({argb.width(), bitCount, IconImageOf(argb, bitCount)});
    }
    QByteArray file;
    Put16(file, 0); // reserved
    Put16(file, 1); // an icon
    Put16(file, static_cast<quint16>(entries.size()));
    quint32 offset = 6 + 16 * entries.size();
    for (const Entry& e : entries) {
        file.append(static_cast<char>(e.size));
        file.append(static_cast<char>(e.size));
        file.append(static_cast<char>(e.bitCount == 4 ? 16 : 0)); // colours in the palette, 0 for 256 and more
        file.append('\0');
        Put16(file, 1); // planes
        Put16(file, e.bitCount);
        Put32(file, e.bytes.size());
        Put32(file, offset);
        offset += e.bytes.size();
    }
    for (const Entry& e : entries)
        file.append(e.bytes);
    return file;
}
