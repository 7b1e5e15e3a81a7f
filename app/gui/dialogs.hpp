// The dialogs the window opens: choosers, the yes/no question and the message
// boxes. The window asks through this interface, so a test can answer in
// place of a person. Every box is modal: it returns only once it is closed.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace tavro {

struct SaveFileRequest {
    QString title;
    QString start_dir;
    QString proposed_name;   // "merged.osm"
    QString default_suffix;  // "osm", added when the user types a bare name
    QString filter;          // "OSM (*.osm)"
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Each chooser opens in `start_dir` (the platform's choice when empty)
    // and returns the chosen path, or an empty text on cancel.
    virtual QString choose_folder(QWidget* parent, const QString& title,
                                  const QString& start_dir) = 0;
    virtual QString choose_open_file(QWidget* parent, const QString& title, const QString& filter,
                                     const QString& start_dir) = 0;
    // Asks before replacing an existing file.
    virtual QString choose_save_file(QWidget* parent, const SaveFileRequest& request) = 0;

    // A yes/no question with Yes as the default answer; true for Yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // Closes the open yes/no question, if any, as if No was chosen (the
    // question no longer applies).
    virtual void dismiss_question() = 0;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The platform's own file dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    QString choose_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
    QString choose_open_file(QWidget* parent, const QString& title, const QString& filter,
                             const QString& start_dir) override;
    QString choose_save_file(QWidget* parent, const SaveFileRequest& request) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    void dismiss_question() override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;

private:
    QPointer<QMessageBox> question_;  // the open yes/no question
};

}  // namespace tavro
