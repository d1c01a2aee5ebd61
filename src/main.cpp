/*
 * Starts the program by handing the command line to runApplication and returning its exit code.
 */
#include "app/Application.h"

int main(int argc, char **argv)
{
    return dz::runApplication(argc, argv);
}
