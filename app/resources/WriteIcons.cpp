// Build step: writes the application icon, drawn by the same code that draws
// the window's icon: as PNG files for the desktop's icon theme, or as the
// Windows icon file of the Windows program.
// Usage: flashwright-icons OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/SIZE/flashwright.png)
//        flashwright-icons --ico FILE SIZE...   (one file, every size in it)
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <vector>

#include "IconFile.h"
#include "ui/qt/AppIcon.h"

namespace {

bool WritePngs(const QDir& out, const std::vector<int>& sizes)
{
    for (int size : sizes) {
        const QString folder = QString::number(size);
        if (!out.mkpath(folder) || !DrawAppIcon(size).save(out.filePath(folder + "/flashwright.png")))
            return false;
    }
    return true;
}

bool WriteIconFile(const QString& path, const std::vector<int>& sizes)
{
    std::vector<QImage> images;
    for (int size : sizes)
        images.push_back(DrawAppIcon(size));
    QFile file(path);
    const QByteArray bytes = IconFileOf(images);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char** argv)
{
    const bool iconFile = argc > 1 && std::strcmp(argv[1], "--ico") == 0;
    const int firstSize = iconFile ? 3 : 2;
    if (argc <= firstSize) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n       %s --ico FILE SIZE...\n", argv[0], argv[0]);
        return 2;
    }
    std::vector<int> sizes;
    for (int i = firstSize; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0 || (iconFile && size > 255)) {
            std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    const QString target = QString::fromLocal8Bit(argv[firstSize - 1]);
    if (!(iconFile ? WriteIconFile(target, sizes) : WritePngs(QDir(target), sizes))) {
        std::fprintf(stderr, "cannot write the icon to %s\n", argv[firstSize - 1]);
        return 1;
    }
    return 0;
}
