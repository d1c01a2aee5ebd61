#include "app/Application.h"

#include <QApplication>

namespace dz {

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}

} // namespace dz
