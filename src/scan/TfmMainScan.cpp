// Scanning handlers of the main window.
#include "mainwindow/TfmMain.h"

namespace dz {

void TfmMain::actScanSetupExecute(Action *) {}
void TfmMain::actScanExecute(Action *) {}

void TfmMain::ImageEnMIO1AfterAcquireBitmap(int idx)
{
    SetPageCaptions(idx);
}

} // namespace dz
