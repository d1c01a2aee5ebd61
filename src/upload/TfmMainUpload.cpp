// Upload handlers of the main window.
#include "mainwindow/TfmMain.h"

#include "mainwindow/StatusBar.h"

namespace dz {

void TfmMain::actUploadExecute(Action *) {}

void TfmMain::SendProgress(int per)
{
    RzProgressStatus1->setPercent(per);
}

} // namespace dz
