// Correction handlers of the main window.
#include "app/MainWindow.h"

namespace dz
{

// Eight correction command handlers of the main window, one per action; each takes the triggering
// action and returns at once, without touching the view or the page list.
void MainWindow::actRotateExecute(Action *) {}
void MainWindow::actAllProcExecute(Action *) {}
void MainWindow::actEaseBlackExecute(Action *) {}
void MainWindow::actCutPictureExecute(Action *) {}
void MainWindow::actUndoExecute(Action *) {}
void MainWindow::acRotateLeft90Execute(Action *) {}
void MainWindow::acRotateRight90Execute(Action *) {}
void MainWindow::actFastConstExecute(Action *) {}

} // namespace dz
