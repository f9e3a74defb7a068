// Build step: writes the application icon as PNG files for the desktop's icon
// theme, drawn by the same code that draws the window's icon.
// Usage: flashwright-icons OUTPUT_DIR SIZE...  (writes OUTPUT_DIR/SIZE/flashwright.png)
#include <QDir>
#include <QString>

#include <cstdio>

#include "ui/qt/AppIcon.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        const QString folder = QString::number(size);
        if (size <= 0 || !out.mkpath(folder) || !DrawAppIcon(size).save(out.filePath(folder + "/flashwright.png"))) {
            std::fprintf(stderr, "cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
