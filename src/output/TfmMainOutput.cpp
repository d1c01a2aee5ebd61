// Save handlers of the main window.
#include "mainwindow/TfmMain.h"

namespace dz {

bool TfmMain::SaveDocument(QString &, int) { return false; }
void TfmMain::actOKExecute(Action *) {}
void TfmMain::actSaveAsExecute(Action *) {}

} // namespace dz
