#pragma once

#include <QString>

namespace comlink {

// What a conversation with the unit needs of the windows: the progress window with its abort
// flag, the main window's port name and text line, and the setup image's way into and out of the
// main window. The link reaches the windows only through this.
class ConversationUi {
public:
    virtual ~ConversationUi() = default;

    // Progress window.
    virtual void Prepare() = 0;
    virtual void ShowBar() = 0;
    virtual void HideBar() = 0;
    virtual void SetBarPosition(int position) = 0;
    virtual void SetBarStep(int step) = 0;
    virtual void SetBarMax(int max) = 0;
    virtual void StepIt() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual bool AbortFlag() const = 0;

    // Main window.
    virtual QString GetPortName() const = 0;
    virtual void SetUnitText(const QString& text) = 0;
    // Rebuilds the setup image from the window.
    virtual void CollectImage() = 0;
    // Removes the ID rows and rebuilds the window from the setup image.
    virtual void ClearAndShowImage() = 0;
};

} // namespace comlink
