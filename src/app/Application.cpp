#include "app/Application.h"

#include "app/MainWindow.h"
#include "core/session/CommandLine.h"
#include "core/session/DocumentInstance.h"
#include "core/session/StartLink.h"
#include "core/session/TrustedServers.h"
#include "core/upload/UploadClient.h"
#include "widgets/controls/Icons.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <memory>

namespace dz
{

namespace
{

// The window font: the desktop's default family at 12 pixels; glyphs it lacks (the
// Chinese texts) come from the CJK font through the font fallback.
void setWindowFont(QApplication &app)
{
    QFont font = app.font();
    font.setPixelSize(12);
    font.setFamilies(
        {font.family(), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    app.setFont(font);
}

// Catches what an event handler throws, shows it and carries on.
class GuardedApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            showApplicationError(e);
        }
        return false;
    }
};

// A link can come from any web page: the server it names gets the document only when the
// installation or the operator trusts it. Asked before any window exists.
bool serverAllowed(const QString &host, const StartOptions &options)
{
    const TrustedServers trusted(options.administratorTrustList.isEmpty()
                                     ? TrustedServers::standardAdministratorList()
                                     : options.administratorTrustList,
                                 TrustedServers::standardOperatorList());
    if (trusted.isTrusted(host))
        return true;
    const int answer =
        prompts().choose(nullptr, QStringLiteral("网页要求本程序把文档上传到 %1。允许吗？").arg(host),
                         applicationTitle(), {QStringLiteral("拒绝"), QStringLiteral("允许")});
    if (answer != 1)
        return false;
    trusted.accept(host);
    return true;
}

void bringForward(QWidget &window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

// Opens the document's window, unless one is open already or the operator refuses the server.
void runDocumentWindow(const StartValues &start, const StartOptions &options)
{
    DocumentInstance instance(ParamHost, ParamDocId);
    if (instance.forwardToRunning())
        return;
    if (start.hostFromLink && !serverAllowed(ParamHost, options))
        return;
    instance.claim();
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(options.exeFolder, DocumentOrigin{ParamDocId, ParamHost});
    } catch (const std::exception &e) {
        // Nowhere to keep pages (not even a private temporary folder): said, and the
        // program ends without a window.
        showApplicationError(e);
        return;
    }
    auto uploadClient = std::make_unique<UploadClient>();
    uploadClient->setHost(ParamHost);
    uploadClient->setDocId(ParamDocId);
    uploadClient->setSessionId(ParamSessionId);
    window->setUploadClient(uploadClient.get());
    window->show();
    if (options.onShown) {
        MainWindow *shown = window.get();
        QTimer::singleShot(0, shown, [shown, &options] { options.onShown(*shown); });
    }
    QObject::connect(&instance, &DocumentInstance::raiseRequested, window.get(),
                     [shown = window.get()] { bringForward(*shown); });
    QApplication::exec();
    window.reset();
}

} // namespace

int startProgram(const QStringList &args, const StartOptions &options)
{
    QApplication::setWindowIcon(drawnWindowIcon());
    // Qt's standard dialogs and buttons speak the program's language.
    installQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    ParamHost.clear();
    const StartValues start = readStartValues(args);
    if (!start.hostGiven || start.session.host.isEmpty()) {
        prompts().messageBox(nullptr, QStringLiteral("缺少参数"), QStringLiteral("Error"), BoxIcon::Error,
                             BoxButtons::Ok);
    } else {
        ParamHost = start.session.host;
        ParamDocId = start.session.docId;
        ParamSessionId = start.session.sessionId;
        runDocumentWindow(start, options);
    }

    ParamHost.clear();
    ParamDocId.clear();
    ParamSessionId.clear();
    return 0;
}

int runApplication(int argc, char **argv)
{
    // The switches are read from the process's own argument vector, before the
    // application object takes out the options it knows.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    GuardedApplication app(argc, argv);
    setWindowFont(app);
    return startProgram(args);
}

} // namespace dz
