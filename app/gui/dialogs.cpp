/*
 * Answers the window's choosers and boxes with Qt's own dialogs; each call blocks until the dialog
 * is closed. The choosers hand back an empty text on cancel and otherwise a path with the system's
 * separators. Of the boxes, only the yes/no question can be closed from code: question_ points at
 * it while it is open.
 */
#include "app/gui/dialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace tavro {

// Qt's dialogs answer with '/' on every system; the window shows and logs
// paths as the system writes them (C:\지도\a.shp on Windows).

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(parent, title, start_dir));
}

QString QtDialogs::choose_open_file(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start_dir) {
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, title, start_dir, filter));
}

QString QtDialogs::choose_save_file(QWidget* parent, const SaveFileRequest& request) {
    // The static helper cannot add a default suffix, so the dialog is built here.
    QFileDialog dialog(parent, request.title, request.start_dir, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.default_suffix);
    // Preselects the proposed name inside the start folder: D:/maps and merged.osm give
    // D:/maps/merged.osm.
    dialog.selectFile(QDir(request.start_dir).filePath(request.proposed_name));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.first());
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // exec() runs an event loop of its own, so dismiss_question can be called before it returns;
    // question_ names the box for just that time.
    question_ = &box;
    const int answer = box.exec();
    question_ = nullptr;
    return answer == QMessageBox::Yes;
}

void QtDialogs::dismiss_question() {
    // Ends the box's exec() with No, so the waiting ask_yes_no returns false. With no question
    // open this does nothing.
    if (question_) question_->done(QMessageBox::No);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

}  // namespace tavro
