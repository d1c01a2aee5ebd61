#include "app/Application.h"

#include "app/MainWindow.h"
#include "core/session/CommandLine.h"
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

} // namespace

int startProgram(const QStringList &args, const StartOptions &options)
{
    QApplication::setWindowIcon(drawnWindowIcon());
    // Qt's standard dialogs and buttons speak the program's language.
    installQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    ParamHost.clear();
    const SwitchValue host = findSwitch(args, QStringLiteral("host"));
    if (!host.present || host.value.isEmpty()) {
        prompts().messageBox(nullptr, QStringLiteral("缺少参数"), QStringLiteral("Error"), BoxIcon::Error,
                             BoxButtons::Ok);
    } else {
        ParamHost = host.value;
        ParamDocId = findSwitch(args, QStringLiteral("docId")).value;
        ParamSessionId = findSwitch(args, QStringLiteral("id")).value;

        auto window = std::make_unique<MainWindow>(options.exeFolder, DocumentOrigin{ParamDocId, ParamHost});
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
        QApplication::exec();
        window.reset();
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
