#include "TDinCrtl.h"

#include "FileDialog.h"
#include "setup/SetupFile.h"

namespace ui {

void TDinCrtl::ReadFileClick() {
    guarded([&] {
        const QString path = FileDialog::GetOpenFileName(this, setup::SetupFolder(startDir_));
        if (path.isEmpty()) {
            return;
        }
        // A file that cannot be read in full leaves the window as it was.
        setup::ReadSetupFile(path, setupImage_);
        ClearIdRows();
        ShowImage();
    });
}

void TDinCrtl::WriteFileClick() {
    guarded([&] {
        // Made before the dialog opens, so that the dialog can start there even on a first save.
        setup::EnsureSetupFolder(startDir_);
        const QString path = FileDialog::GetSaveFileName(this, setup::SetupFolder(startDir_));
        if (path.isEmpty()) {
            return;
        }
        CollectImage();
        setup::WriteSetupFile(path, setupImage_);
    });
}

} // namespace ui
