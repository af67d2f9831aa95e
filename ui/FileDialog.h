#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace ui {

// The setup files' open and save dialogs. Tests give the next answer instead of a dialog: a path,
// or an empty string for a cancelled dialog.
class FileDialog {
public:
    static QString GetOpenFileName(QWidget* parent, const QString& initialDir);
    static QString GetSaveFileName(QWidget* parent, const QString& initialDir);

    static void SetNextFileName(const QString& path) { next_ = path; }
    static void ClearNextFileName() { next_.reset(); }
    // The initial folder the last dialog was given.
    static QString LastInitialDir() { return lastInitialDir_; }

private:
    static std::optional<QString> next_;
    static QString lastInitialDir_;
};

} // namespace ui
