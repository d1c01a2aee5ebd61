#pragma once
// Answers the effect dialogs in tests without a window, and records what they were asked.
#include "widgets/effects/PreviewDialogRunner.h"

#include <QList>
#include <functional>

namespace dz::test
{

class FakePreviewDialogRunner : public PreviewDialogRunner
{
  public:
    FakePreviewDialogRunner() { setPreviewDialogRunner(this); }
    ~FakePreviewDialogRunner() override { setPreviewDialogRunner(nullptr); }

    // Requests that reached a dialog; those the real dialog returns at once for (an empty
    // image, no page to show) are not recorded and get "not accepted".
    QList<PreviewRequest> requests;
    // Taken from the front; default: cancelled.
    QList<PreviewResult> answers;
    std::function<void(const PreviewRequest &)> onDialog; // runs while the dialog is "open"

    PreviewResult run(QWidget *, const PreviewRequest &request) override
    {
        PreviewResult cancelled;
        cancelled.lockPreview = request.lockPreview;
        if (isEmptyPreviewImage(request.image) || dialogPages(request.effects).empty())
            return cancelled;
        requests.append(request);
        if (onDialog)
            onDialog(request);
        return answers.isEmpty() ? cancelled : answers.takeFirst();
    }
};

} // namespace dz::test
