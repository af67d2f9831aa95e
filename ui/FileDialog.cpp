/*
 * Picks a path for opening or saving, either from a Qt dialog or from an answer queued beforehand.
 * The shorter overloads fill in the setup files' filter and suffix and pass on to the longest one
 * of their kind. Opening asks once, while saving loops until the path is new, its replacement is
 * agreed to, or the dialog is cancelled. An empty string means cancelled throughout. The queue and
 * the record of what was last asked are static, so they are shared by all callers and outlive each
 * call.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <optional>

namespace ui {

QList<FileDialog::Answer> FileDialog::next_;
QString FileDialog::lastInitialDir_;
QString FileDialog::lastFileName_;
QString FileDialog::lastFilter_;
QString FileDialog::lastQuestion_;

namespace {

const QString kSuffix = QStringLiteral("eep");
const QString kSetupFilter = QStringLiteral("System opsætning (*.eep)");

// Shows one dialog and returns the chosen path as the dialog gives it. A cancelled dialog and an
// empty selection both come back as an empty string, so callers have one case to test.
QString Run(QWidget* parent, const QString& initialDir, const QString& fileName,
            QFileDialog::AcceptMode mode, const QString& filter = kSetupFilter,
            const QString& suffix = kSuffix) {
    QFileDialog dialog(parent);
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("ReadDialog")
                                                         : QStringLiteral("WriteDialog"));
    dialog.setAcceptMode(mode);
    // The open dialog takes only a file that exists. The save dialog leaves the question whether
    // to replace a file to GetSaveFileName, which asks it once the suffix is added.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // The folder is set before the name, because a bare file name is taken relative to the
    // dialog's current folder.
    dialog.setDirectory(initialDir);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// True only for "Ja". Escape or closing the box counts as "Nej", since that is the only button
// with a rejecting role.
bool AskReplace(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ReplaceBox"));
    // Danish whatever translations the system has; "no" is the safe default.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nej"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

QString FileDialog::ReplaceQuestion(const QString& fileName) {
    return QStringLiteral("%1 findes allerede.\nVil du erstatte den?").arg(fileName);
}

QString FileDialog::WithDefaultSuffix(const QString& path) {
    return WithDefaultSuffix(path, kSuffix);
}

// Only the last part of the path is searched for a dot: "/a.b/plan" becomes "/a.b/plan.eep" with
// suffix "eep", while "/a.b/plan.txt" keeps its own suffix. An empty path and an existing folder
// come back unchanged.
QString FileDialog::WithDefaultSuffix(const QString& path, const QString& suffix) {
    // As Qt's own dialog decides: a file name without a dot has no suffix.
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir() || info.fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& initialDir) {
    return GetOpenFileName(parent, initialDir, kSetupFilter);
}

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& initialDir,
                                    const QString& filter) {
    lastInitialDir_ = initialDir;
    lastFileName_.clear();
    lastFilter_ = filter;
    if (!next_.isEmpty())
        return next_.takeFirst().path;
    return Run(parent, initialDir, QString(), QFileDialog::AcceptOpen, filter);
}

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& initialDir) {
    return GetSaveFileName(parent, initialDir, QString());
}

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& initialDir,
                                    const QString& proposedName) {
    return GetSaveFileName(parent, initialDir, proposedName, kSetupFilter, kSuffix);
}

// Each round takes one queued answer or shows one dialog, so a queued "no" needs another answer
// behind it, or the next round opens a real dialog.
QString FileDialog::GetSaveFileName(QWidget* parent, const QString& initialDir,
                                    const QString& proposedName, const QString& filter,
                                    const QString& suffix) {
    QString folder = initialDir;
    QString fileName = proposedName;
    for (;;) {
        lastInitialDir_ = folder;
        lastFileName_ = fileName;
        std::optional<Answer> given;
        if (!next_.isEmpty())
            given = next_.takeFirst();
        const QString chosen =
            given ? given->path
                  : Run(parent, folder, fileName, QFileDialog::AcceptSave, filter, suffix);
        if (chosen.isEmpty())
            return QString();

        // The suffix goes on before the existence check, so the file tested is the one returned:
        // for "plan" that is "plan.eep". A name the dialog has already completed has a dot and is
        // left alone.
        const QString path = WithDefaultSuffix(chosen, suffix);
        const QFileInfo info(path);
        if (!info.exists())
            return path;
        lastQuestion_ = ReplaceQuestion(info.fileName());
        if (given ? given->replace == Replace::Yes : AskReplace(parent, lastQuestion_))
            return path;
        // "No" turns down this name, not the save: the dialog comes back with it, as the
        // platforms' own save dialogs do, and only a cancel ends the save.
        folder = info.absolutePath();
        fileName = info.fileName();
    }
}

} // namespace ui
