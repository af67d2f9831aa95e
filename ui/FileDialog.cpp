#include "FileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace ui {

std::optional<QString> FileDialog::next_;
QString FileDialog::lastInitialDir_;

namespace {

QString Run(QWidget* parent, const QString& initialDir, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("ReadDialog")
                                                         : QStringLiteral("WriteDialog"));
    dialog.setAcceptMode(mode);
    // The open dialog takes only a file that exists; the save dialog asks before it replaces one
    // (Qt's default for a save dialog).
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("System opsætning (*.eep)"));
    dialog.setDefaultSuffix(QStringLiteral("eep"));
    dialog.setDirectory(initialDir);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& initialDir) {
    lastInitialDir_ = initialDir;
    if (next_) {
        const QString path = *next_;
        next_.reset();
        return path;
    }
    return Run(parent, initialDir, QFileDialog::AcceptOpen);
}

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& initialDir) {
    lastInitialDir_ = initialDir;
    if (next_) {
        const QString path = *next_;
        next_.reset();
        return path;
    }
    return Run(parent, initialDir, QFileDialog::AcceptSave);
}

} // namespace ui
