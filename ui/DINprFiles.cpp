#include "DINpr.h"

#include "FileDialog.h"
#include "setup/SetupFile.h"

namespace ui {

void TDinCrtl::ReadFileClick() {
    Guarded([&] {
        const QString path = FileDialog::GetOpenFileName(this, setup::SetupFolder(StartDir));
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
    Guarded([&] {
        // Made before the dialog opens, so that the dialog can start there even on a first save.
        setup::EnsureSetupFolder(StartDir);
        const QString path = FileDialog::GetSaveFileName(this, setup::SetupFolder(StartDir));
        if (path.isEmpty()) {
            return;
        }
        CollectImage();
        setup::WriteSetupFile(path, setupImage_);
    });
}

} // namespace ui
