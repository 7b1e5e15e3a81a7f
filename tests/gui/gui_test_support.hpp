// Window-test helpers: dialogs answered by the test instead of a person, and
// the run environment whose Osmosis is the project's own launcher.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "app/gui/app_window.hpp"
#include "app/gui/dialogs.hpp"
#include "app/gui/settings_form.hpp"
#include "support/test_support.hpp"

// The settings' texts in QCOMPARE's messages.
namespace QTest {
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
}  // namespace QTest

namespace tavro::test {

// Answers every chooser from a script and records every dialog. A box
// "stays open" for as long as `while_open` runs, so a test can look at the
// window while the drain is held by it.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString kind;  // folder, open, save, question, information, warning, error
        QString title;
        QString text;  // box text, question, or the chooser's filter
        QString start_dir;  // where a chooser opened
    };

    std::deque<QString> folders;     // answers of choose_folder ("" cancels)
    std::deque<QString> open_files;  // answers of choose_open_file
    std::deque<QString> save_files;  // answers of choose_save_file
    std::deque<bool> answers;        // answers of ask_yes_no (Yes when none left)
    std::vector<Call> calls;
    std::vector<SaveFileRequest> save_requests;
    std::function<void(const Call&)> while_open;
    // The same for a yes/no question; dismiss_question() during it makes
    // its answer No.
    std::function<void(const Call&)> while_question;
    int dismissed = 0;

    QString choose_folder(QWidget*, const QString& title, const QString& start_dir) override {
        calls.push_back({"folder", title, {}, start_dir});
        return take(folders);
    }
    QString choose_open_file(QWidget*, const QString& title, const QString& filter,
                             const QString& start_dir) override {
        calls.push_back({"open", title, filter, start_dir});
        return take(open_files);
    }
    QString choose_save_file(QWidget*, const SaveFileRequest& request) override {
        calls.push_back({"save", request.title, request.filter, request.start_dir});
        save_requests.push_back(request);
        return take(save_files);
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"question", title, text, {}});
        if (while_question) {
            asking_ = true;
            const int before = dismissed;
            while_question(calls.back());
            asking_ = false;
            if (dismissed != before) return false;
        }
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void dismiss_question() override {
        if (asking_) ++dismissed;
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        box("information", title, text);
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        box("warning", title, text);
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        box("error", title, text);
    }

    std::vector<Call> boxes() const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.kind == "information" || c.kind == "warning" || c.kind == "error")
                out.push_back(c);
        return out;
    }

private:
    bool asking_ = false;
    static QString take(std::deque<QString>& q) {
        if (q.empty()) return {};
        QString a = q.front();
        q.pop_front();
        return a;
    }
    void box(const QString& kind, const QString& title, const QString& text) {
        calls.push_back({kind, title, text, {}});
        if (while_open) while_open(calls.back());
    }
};

// A widget of the window, found by the name it carries.
template <class W>
W* part(const QObject& window, const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("the window has no %s", name);
    return w;
}

inline QString qpath(const fs::path& p) { return QString::fromStdString(path_text(p)); }

// The window's settings, the one value its form gives; set through
// app.form()->edit().
inline RawRunInput settings(const App& app) { return app.form()->values(); }

// The lines of the window's log, without the empty piece after the last break.
inline QStringList log_lines(const App& app) {
    QStringList lines = part<QPlainTextEdit>(app, "log")->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

inline bool action_buttons_enabled(const App& app) {
    return part<QPushButton>(app, "run_btn")->isEnabled() &&
           part<QPushButton>(app, "clear_btn")->isEnabled() &&
           part<QPushButton>(app, "osm_merge_btn")->isEnabled() &&
           part<QPushButton>(app, "osm_map_btn")->isEnabled();
}

inline bool action_buttons_disabled(const App& app) {
    return !part<QPushButton>(app, "run_btn")->isEnabled() &&
           !part<QPushButton>(app, "clear_btn")->isEnabled() &&
           !part<QPushButton>(app, "osm_merge_btn")->isEnabled() &&
           !part<QPushButton>(app, "osm_map_btn")->isEnabled();
}

// The number of start-up log lines: one more, the [AUTO] engine line, when
// the environment has no Osmosis.
inline int startup_log_lines(const RunEnvironment& env) { return env.OSMOSIS_BAT.empty() ? 8 : 7; }

// The build's environment when it sees the project's launcher; a build folder
// outside the source tree does not, so the source tree's own is taken then.
inline RunEnvironment project_environment() {
    const fs::path launcher = launcher_path(source_dir() / "tools");
    RunEnvironment env = build_environment();
    std::error_code ec;
    if (env.OSMOSIS_BAT.empty() || !fs::equivalent(env.OSMOSIS_BAT, launcher, ec))
        env = make_run_environment(source_dir());
    return env;
}

// The lines the window logs as it starts with `env`: seven, and an eighth
// saying the built-in writer is chosen where there is no Osmosis.
inline int startup_lines(const RunEnvironment& env) { return env.OSMOSIS_BAT.empty() ? 8 : 7; }

// One square polygon layer in EPSG:4326 near Seoul, names in CP949.
inline void write_seoul_squares(const fs::path& shp, int count = 2) {
    ShapefileSpecimen s;
    s.fields = {{"NAME", FieldKind::Text, 30}, {"CODE", FieldKind::Integer, 10}};
    for (int i = 0; i < count; ++i) {
        s.records.push_back({square_cw(126.97 + 0.01 * i, 37.56, 0.008)});
        s.rows.push_back({to_cp949("구역" + std::to_string(i + 1)), std::to_string(i + 1)});
    }
    write_shapefile(shp, s);
}

}  // namespace tavro::test
