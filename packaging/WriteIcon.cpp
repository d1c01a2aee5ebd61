// Writes the program's drawn window icon as a PNG file for the desktop's icon theme, so the
// menu shows the same picture as the window.
#include "widgets/controls/Icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    const QImage image = dz::drawnWindowIcon().pixmap(size, size).toImage();
    return image.width() == size && image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
