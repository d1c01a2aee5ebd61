#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace dz
{

class MainWindow;

// Start-up: reads the command line, refuses to start without a server address, creates
// the main window and the upload module and runs the message loop. Returns the exit code.
int runApplication(int argc, char **argv);

struct StartOptions {
    QString exeFolder;                         // empty: the executable's folder
    std::function<void(MainWindow &)> onShown; // called once the window is shown (tests)
    QString administratorTrustList;            // empty: the installation's list of trusted servers
};

// Start-up on an existing application object, with the arguments after the program name.
int startProgram(const QStringList &args, const StartOptions &options = {});

} // namespace dz
