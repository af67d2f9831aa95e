#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace ui {

// The setup files' open and save dialogs. Tests give the next answers instead of a dialog: a path,
// or an empty string for a cancelled dialog, together with the answer to the question whether an
// existing file is to be replaced, should the save dialog ask it.
class FileDialog {
public:
    enum class Replace { Yes, No };

    static QString GetOpenFileName(QWidget* parent, const QString& initialDir);
    // The same open dialog for a file of another kind: it shows filter (e.g. "Anlægsplaner
    // (*.csv)").
    static QString GetOpenFileName(QWidget* parent, const QString& initialDir,
                                   const QString& filter);
    // A name without a suffix gets ".eep". An existing file is only chosen when the operator says
    // yes to the question whether to replace it; "no" brings the dialog back with that name, so
    // that another one can be chosen or the dialog cancelled. No dialog the platform gives (its
    // own or Qt's) is trusted with this: some test the name as typed, before the suffix is added.
    static QString GetSaveFileName(QWidget* parent, const QString& initialDir);
    // The same, proposing proposedName in initialDir.
    static QString GetSaveFileName(QWidget* parent, const QString& initialDir,
                                   const QString& proposedName);
    // The same save dialog for a file of another kind: it proposes proposedName in initialDir,
    // shows filter (e.g. "Tekstfiler (*.txt)") and adds suffix (no dot) to a name without one.
    static QString GetSaveFileName(QWidget* parent, const QString& initialDir,
                                   const QString& proposedName, const QString& filter,
                                   const QString& suffix);

    // The next dialog's answer; answers given in a row are taken in order.
    static void SetNextFileName(const QString& path, Replace replace = Replace::Yes) {
        next_.append({path, replace});
    }
    static void ClearNextFileName() {
        next_.clear();
        lastQuestion_.clear();
    }
    // The initial folder and file name the last dialog was given.
    static QString LastInitialDir() { return lastInitialDir_; }
    static QString LastFileName() { return lastFileName_; }
    // The filter the last open dialog was given.
    static QString LastFilter() { return lastFilter_; }
    // The last replace question asked (through a test's answer or a real box).
    static QString LastQuestion() { return lastQuestion_; }

    // The question whether to replace the existing file fileName (no folder).
    static QString ReplaceQuestion(const QString& fileName);
    // path with ".eep" added when its file name has no suffix.
    static QString WithDefaultSuffix(const QString& path);
    static QString WithDefaultSuffix(const QString& path, const QString& suffix);

private:
    struct Answer {
        QString path;
        Replace replace;
    };
    static QList<Answer> next_;
    static QString lastInitialDir_;
    static QString lastFileName_;
    static QString lastFilter_;
    static QString lastQuestion_;
};

} // namespace ui
