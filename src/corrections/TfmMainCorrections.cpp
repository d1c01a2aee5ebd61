// Correction handlers of the main window.
#include "mainwindow/TfmMain.h"

namespace dz {

// Each of these eight command handlers ignores the triggering action and returns at once, so
// running one leaves pages and view unchanged.
void TfmMain::actRotateExecute(Action *) {}
void TfmMain::actAllProcExecute(Action *) {}
void TfmMain::actEaseBlackExecute(Action *) {}
void TfmMain::actCutPictureExecute(Action *) {}
void TfmMain::actUndoExecute(Action *) {}
void TfmMain::acRotateLeft90Execute(Action *) {}
void TfmMain::acRotateRight90Execute(Action *) {}
void TfmMain::actFastConstExecute(Action *) {}

} // namespace dz
