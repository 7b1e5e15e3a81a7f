#include "app/gui/app_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/core/job_guard.hpp"
#include "app/core/merge_jobs.hpp"
#include "app/core/preview.hpp"
#include "app/core/run_job.hpp"
#include "app/core/run_settings.hpp"
#include "app/gui/help_viewer.hpp"
#include "app/gui/map_view_panel.hpp"
#include "app/gui/preview_faces.hpp"
#include "app/gui/preview_panel.hpp"
#include "app/gui/program_icon.hpp"
#include "app/gui/progress_panel.hpp"
#include "app/gui/settings_form.hpp"
#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/file_settings.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"
#include "mapfile/map_engine.hpp"
#include "merge/osm_merger.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

constexpr int STAY_ON_TOP_MS = 400;

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }
QString qtext(const fs::path& p) { return QString::fromStdString(path_text(p)); }
std::string utf8(const QString& s) { return s.toStdString(); }
fs::path to_path(const QString& s) { return path_from_text(s.toStdString()); }

QString joined_names(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("(없음)") : names.join(QStringLiteral(", "));
}

QStringList to_qt_list(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& n : names) out << qtext(n);
    return out;
}

bool is_shp_name(const QString& path) {
    return path.endsWith(QStringLiteral(".shp"), Qt::CaseInsensitive);
}

// The code an EPSG box's value names; AUTO_EPSG for 자동.
int epsg_number(const std::string& text) {
    int code = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    return ec == std::errc() && end == text.data() + text.size() && code > 0 ? code : AUTO_EPSG;
}

bool is_map_name(const QString& path) {
    return path.endsWith(QStringLiteral(".map"), Qt::CaseInsensitive);
}

// The first dropped local path that is a folder, a .shp or a .map file.
QString droppable_path(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        // As the system writes it, as the pickers give it.
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        const QFileInfo info(path);
        if (info.isDir() || (info.isFile() && (is_shp_name(path) || is_map_name(path))))
            return path;
    }
    return {};
}

}  // namespace

QSize initial_window_size(const QSize& available, const QSize& minimum) {
    QSize want(1100, 800);
    if (available.isValid() && !available.isEmpty()) want = want.boundedTo(available);
    return want.expandedTo(minimum);
}

QRect initial_window_geometry(const QRect& available, const QMargins& frame,
                              const QSize& minimum) {
    const QSize inside = initial_window_size(available.size().shrunkBy(frame), minimum);
    const QSize outside = inside.grownBy(frame);
    const int x = available.left() + std::max(0, (available.width() - outside.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - outside.height()) / 2);
    return QRect(QPoint(x + frame.left(), y + frame.top()), inside);
}

App::App(RunEnvironment env, std::shared_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      uiq(std::make_shared<UiQueue>()),
      env_(std::move(env)),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogs>()) {
    setWindowTitle(qtext(std::string(APP_TITLE)));
    setWindowIcon(program_icon());
    setAcceptDrops(true);
    build_ui();
    keep_minimum_size();
    if (screen())
        setGeometry(initial_window_geometry(screen()->availableGeometry(), EXPECTED_WINDOW_FRAME,
                                            minimumSize()));
    else
        resize(initial_window_size(QSize(), minimumSize()));
    // Jobs wake the window when they post; it drains on its own thread.
    uiq->set_wake([this] { request_drain(); });
    request_drain();
}

void App::keep_minimum_size() {
    // Never smaller than the controls need: no control is cut or hidden.
    const QSize need = minimumSizeHint().expandedTo(QSize(860, 640));
    if (minimumSize() != need) setMinimumSize(need);
}

bool App::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // What the controls need changes once they are polished for the
    // platform's style and fonts, and with any later font or style: the
    // minimum told to the window system follows.
    switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Show:
            keep_minimum_size();
            break;
        default:
            break;
    }
    return handled;
}

App::~App() {
    // A job that outlives the window posts to nobody.
    uiq->set_wake(nullptr);
}

void App::queue_startup_log() {
    const std::string osmosis =
        env_.OSMOSIS_BAT.empty() ? std::string("(NOT FOUND)") : path_text(env_.OSMOSIS_BAT);
    const std::string engine = geometry_engine_available() ? "OK" : "(NOT FOUND)";
    emit_log(LogLevel::Info, APP_TITLE);
    emit_log(LogLevel::Info, "Runtime dir: " + path_text(env_.RUNTIME_DIR));
    emit_log(LogLevel::Info, "Project root: " + path_text(env_.PROJECT_ROOT));
    emit_log(LogLevel::Info, "Osmosis: " + osmosis);
    emit_log(LogLevel::Info, geometry_engine_name() + ": " + engine);
    emit_log(LogLevel::Info, "MAP 생성: 항상 ON");
    emit_log(LogLevel::Info, "Help file: " + path_text(env_.RUNTIME_DIR / "help.txt"));
    // Without Osmosis only the built-in writer can make maps.
    if (default_map_engine(env_) == MapEngine::Native) {
        form_->edit([](RawRunInput& v) { v.engine = map_engine_text(MapEngine::Native); });
        emit_log(LogLevel::Auto, NATIVE_ENGINE_AUTO_LINE);
    }
}

void App::clear_log() { log->clear(); }

void App::raise_on_start() {
    raise();
    activateWindow();
    QWindow* window = windowHandle();
    if (!window) return;
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(STAY_ON_TOP_MS, this, [this] {
        if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, false);
    });
}

// ---------------------------------------------------------------- queue

void App::emit_log(LogLevel level, const std::string& text) {
    QueueSink(uiq).emit_log(level, text);
}
void App::emit_status(const std::string& text) { QueueSink(uiq).emit_status(text); }
void App::emit_progress(long long cur, long long total) {
    QueueSink(uiq).emit_progress(cur, total);
}
void App::emit_done(const std::string& title, const std::string& message) {
    QueueSink(uiq).emit_done(title, message);
}
void App::emit_error(const std::string& title, const std::string& message) {
    QueueSink(uiq).emit_error(title, message);
}
void App::emit_buttons(bool enabled) { QueueSink(uiq).emit_buttons(enabled); }

void App::request_drain() {
    // One drain waiting is enough: it takes everything posted before it runs.
    if (drain_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &App::drain_ui_queue, Qt::QueuedConnection);
}

void App::drain_ui_queue() {
    drain_pending_ = false;
    // A drain asked for while a message is shown (a box's own event loop,
    // or processEvents below) is this one's work: this loop goes on taking.
    if (draining_) return;
    draining_ = true;
    for (;;) {
        std::optional<UiMessage> m = std::move(held_box_);
        held_box_.reset();
        if (!m) m = uiq->try_take();
        if (!m) break;
        // A job cut short by closing the window reports its stop to nobody.
        if (jobs_ended_) break;
        // While the close question is open, a job's closing box waits until
        // the question has gone, and the messages after it with it.
        const bool box = m->kind == UiMessage::Kind::Done || m->kind == UiMessage::Kind::Error;
        if (box && close_question_open_) {
            held_box_ = std::move(m);
            break;
        }
        apply(*m);
        // Let the change show before the next message.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The last job has ended while the question was open: there is nothing
    // left to stop, so the question goes, and the job's box shows.
    draining_ = false;
    if (close_question_open_ && workers_running() == 0) {
        close_question_withdrawn_ = true;
        dialogs_->dismiss_question();
    }
}

void App::apply(const UiMessage& m) {
    switch (m.kind) {
        case UiMessage::Kind::Log: {
            QTextCursor end(log->document());
            end.movePosition(QTextCursor::End);
            end.insertText(qtext(log_text(m.level, m.text)) + QLatin1Char('\n'));
            QScrollBar* bar = log->verticalScrollBar();
            bar->setValue(bar->maximum());
            progress_panel_->log_line(m.job, m.level);
            break;
        }
        case UiMessage::Kind::Status:
            progress_panel_->status(m.job, qtext(m.text));
            break;
        case UiMessage::Kind::Progress:
            progress_panel_->progress(m.job, m.cur, m.total);
            break;
        case UiMessage::Kind::Done:
            progress_panel_->other(m.job);
            if (m.warning)
                dialogs_->warning(this, qtext(m.title), qtext(m.text));
            else
                dialogs_->information(this, qtext(m.title), qtext(m.text));
            break;
        case UiMessage::Kind::Error:
            progress_panel_->other(m.job);
            dialogs_->error(this, qtext(m.title), qtext(m.text));
            break;
        case UiMessage::Kind::Buttons:
            progress_panel_->other(m.job);
            apply_buttons(m.enabled, m.job);
            break;
    }
}

// The buttons come back only when the last running job has ended, so a job
// that finishes first cannot unlock them under another one.
void App::apply_buttons(bool enabled, int job) {
    if (!enabled) {
        ++running_jobs_;
        progress_panel_->job_started(job);
    } else {
        if (running_jobs_ > 0) --running_jobs_;
        progress_panel_->job_ended(job);
    }
    const bool on = running_jobs_ == 0;
    for (QPushButton* b : {run_btn, clear_btn, osm_merge_btn, osm_map_btn}) b->setEnabled(on);
    // Once the jobs have ended, the map face holds the map they wrote, and
    // the preview shows what the last Run made.
    if (on && !expected_map_.empty()) {
        std::error_code ec;
        const auto now = fs::last_write_time(expected_map_, ec);
        if (!ec && (!expected_map_before_ || *expected_map_before_ != now))
            preview_faces->hold_map(expected_map_);
        expected_map_.clear();
    }
    if (on && run_preview_) {
        preview_panel->show_request(*run_preview_);
        run_preview_.reset();
        preview_timer_->stop();
    }
}

void App::start_worker(std::function<JobOutcome(JobSink&)> job) {
    std::shared_ptr<UiQueue> queue = uiq;
    queue->worker_started();
    try {
        std::thread([queue, id = ++last_job_id_, job = std::move(job)] {
            QueueSink sink(queue, id);
            job(sink);
            queue->worker_ended();
        }).detach();
    } catch (const std::system_error& e) {
        queue->worker_ended();
        dialogs_->error(this, qtext(std::string(JOB_ERROR_TITLE)), qtext(std::string(e.what())));
    }
}

// ---------------------------------------------------------------- run

void App::run() {
    RunSettings s;
    // 지도 1개로 gives a stand-in path, so that a wrong engine is said before
    // the save dialog opens.
    const RawRunInput raw = form_->values();
    const bool one_map = raw.batch_mode && !raw.one_map.empty();
    try {
        s = make_run_settings(raw);
    } catch (const SettingsError& e) {
        // A margin that is not a usable number stops here, before any job.
        dialogs_->error(this, QStringLiteral("확인"), qtext(std::string(e.what())));
        return;
    }
    if (one_map) {
        SaveFileRequest save;
        save.title = QStringLiteral("MAP 저장(merged.map)");
        save.start_dir = qtext(s.folder);
        save.proposed_name = QString::fromLatin1(ONE_MAP_NAME);
        save.default_suffix = QStringLiteral("map");
        save.filter = QStringLiteral("MAP (*.map)");
        const QString out = dialogs_->choose_save_file(this, save);
        if (out.isEmpty()) return;
        s.one_map = trim(utf8(out));
    }

    if (std::optional<PreviewRequest> shown = preview_request()) {
        shown->show_result = true;
        shown->job.bbox_margin_deg = s.job.bbox_margin_deg;
        shown->one_map = path_from_text(s.one_map);
        run_preview_ = std::make_shared<PreviewRequest>(*shown);
    }
    // The map the view can show afterwards: the one map, the file's, or the
    // folder's first.
    try {
        if (!s.one_map.empty())
            expect_map(path_from_text(s.one_map));
        else if (!s.batch_mode)
            expect_map(shp_outputs(path_from_text(s.shp_path)).map);
        else if (const auto files = list_shp_files(path_from_text(s.folder), s.include_subfolders);
                 !files.empty())
            expect_map(shp_outputs(files.front()).map);
    } catch (const std::exception&) {
        expected_map_.clear();  // the job reports the folder's problem itself
    }
    start_worker([s, env = env_](JobSink& sink) { return run_shp_job(s, env, sink); });
}

void App::expect_map(const fs::path& map) {
    expected_map_ = map;
    std::error_code ec;
    const auto before = fs::last_write_time(map, ec);
    expected_map_before_ = ec ? std::nullopt : std::optional(before);
}

// ---------------------------------------------------------------- preview

std::optional<PreviewRequest> App::preview_request() const {
    // The same cleaning as a run's settings; the margin and the display zoom
    // do not change the picture.
    RawRunInput raw = form_->values();
    raw.margin = "0";
    raw.min_zoom = "default";
    raw.one_map.clear();  // a Run sets its own
    RunSettings s;
    try {
        s = make_run_settings(raw);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
    return preview_request_for(s, bundled_proj_data_dir(env_.RUNTIME_DIR));
}

void App::refresh_preview() {
    if (std::optional<PreviewRequest> r = preview_request())
        preview_panel->show_request(*r);
    else
        preview_panel->show_text(
            QStringLiteral("SHP 파일이나 폴더를 고르면 여기에 미리보기가 나옵니다."));
}

// ---------------------------------------------------------------- pickers

// Replaces the list of the name column: each column shown with its first
// value, the bare name as the item's data. The chosen name stays as it was.
void App::set_field_list(const DbfFields& f) {
    form_->set_name_list(to_qt_list(f.names()), to_qt_list(f.labels()));
}

// Reads the columns of a file, or of a folder's first shapefile, in the
// encoding its .cpg or .dbf header names (else the DBF box's), and logs what
// the file says of its system and encoding. A box set to a code or an
// encoding switches to what the file says; a box at 자동 stays there, as
// each file of a run then takes its own. `names_line` starts the log line
// that lists the column names.
void App::load_fields(const fs::path& path, bool include_subfolders,
                      const std::string& names_line) {
    RawRunInput chosen = form_->values();
    const std::string box_encoding = cleaned_encoding(chosen.encoding);
    const bool encoding_auto = canonical_encoding(box_encoding) == AUTO_ENCODING;
    const DbfFields f =
        dbf_fields_for(path, include_subfolders, AUTO_ENCODING,
                       encoding_auto ? std::string(DEFAULT_DBF_ENCODING) : box_encoding);
    if (f.shp.empty()) {
        clear_fields();
        emit_log(LogLevel::Warn, no_shp_in_folder_text(path));
        return;
    }
    fields_shp_ = f.shp;
    loading_fields_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loading_fields_};
    const int box_epsg = epsg_number(chosen.epsg);
    const bool epsg_auto = box_epsg == AUTO_EPSG;
    if (f.crs.match && !epsg_auto) chosen.epsg = std::to_string(f.crs.match->epsg);
    const int used = f.crs.match ? f.crs.match->epsg : epsg_auto ? DEFAULT_EPSG : box_epsg;
    if (!f.encoding_hint.encoding.empty() && !encoding_auto) chosen.encoding = f.encoding;
    form_->set_values(chosen);
    // A box set to an encoding is told nothing when the file says nothing.
    const std::string noted =
        encoding_auto || !f.encoding_hint.encoding.empty() ? std::string(AUTO_ENCODING)
                                                           : box_encoding;
    for (const auto& line : file_notes(f.shp, false, detected_epsg_lines(f.shp, f.crs, used),
                                       noted, f.encoding_hint, f.encoding))
        emit_log(line.level, line.text);
    set_field_list(f);
    if (!f.columns.empty()) form_->edit([&](RawRunInput& v) { v.name_field = f.suggested; });
    emit_log(LogLevel::Info, names_line + utf8(joined_names(to_qt_list(f.names()))));
    if (!f.columns.empty()) {
        const LogLine line = auto_name_field_line(f.suggested);
        emit_log(line.level, line.text);
    }
}

void App::relabel_fields() {
    if (loading_fields_ || fields_shp_.empty()) return;
    try {
        set_field_list(dbf_fields_for(fields_shp_, false, form_->values().encoding));
    } catch (const std::exception&) {
        // The file changed or went since it was read: the list stays.
    }
}

void App::clear_fields() {
    fields_shp_.clear();
    set_field_list({});
    form_->edit([](RawRunInput& v) { v.name_field.clear(); });
}

void App::new_choice() {
    // What an earlier job left in 진행 is not about the new choice.
    if (running_jobs_ == 0) progress_panel_->reset_idle();
}

void App::load_typed_input() {
    new_choice();
    // A path that names no usable shapefile (or nothing at all) leaves no
    // names of another file to label with; what is wrong with it is told in
    // the log, not in a box that would stop the typing.
    const RawRunInput typed = form_->values();
    if (typed.batch_mode) {
        const QString folder = qtext(cleaned_path(typed.folder));
        const std::string problem = folder_input_problem(to_path(folder));
        if (folder.isEmpty() || !problem.empty()) {
            clear_fields();
            if (!folder.isEmpty()) emit_log(LogLevel::Warn, problem);
            return;
        }
        load_folder_fields(folder, false);
        return;
    }
    const QString file = qtext(cleaned_path(typed.shp_path));
    const std::string problem = file.isEmpty() ? std::string() : shapefile_input_problem(to_path(file));
    if (file.isEmpty() || !problem.empty()) {
        clear_fields();
        if (!problem.empty()) emit_log(LogLevel::Warn, problem);
        return;
    }
    load_fields_from_dbf(file);
}

QString App::chooser_start(const std::string& first, const std::string& second) const {
    for (const std::string& typed : {first, second}) {
        const fs::path folder = nearest_existing_folder(path_from_text(cleaned_path(typed)));
        if (!folder.empty()) return qtext(folder);
    }
    return {};
}

QString App::current_input_folder() const {
    const RawRunInput v = form_->values();
    return v.batch_mode ? chooser_start(v.folder, v.shp_path) : chooser_start(v.shp_path, v.folder);
}

void App::pick_folder() {
    const RawRunInput was = form_->values();
    const QString folder = dialogs_->choose_folder(this, QStringLiteral("SHP 폴더 선택"),
                                                   chooser_start(was.folder, was.shp_path));
    if (folder.isEmpty()) return;
    new_choice();
    form_->edit([&](RawRunInput& v) { v.folder = utf8(folder); });
    load_fields_from_any_shp_in_folder(folder);
}

void App::pick_shp() {
    const RawRunInput was = form_->values();
    const QString path = dialogs_->choose_open_file(this, QStringLiteral("SHP 파일 선택"),
                                                    QStringLiteral("Shapefile (*.shp)"),
                                                    chooser_start(was.shp_path, was.folder));
    if (path.isEmpty()) return;
    new_choice();
    form_->edit([&](RawRunInput& v) { v.shp_path = utf8(path); });
    load_fields_from_dbf(path);
}

void App::load_fields_from_any_shp_in_folder(const QString& folder) {
    load_folder_fields(folder, true);
}

void App::load_folder_fields(const QString& folder, bool box) {
    const bool include_subfolders = form_->values().include_subfolders;
    try {
        load_fields(to_path(folder), include_subfolders, "(샘플) DBF 컬럼: ");
    } catch (const std::exception& e) {
        // What is wrong with the first file is told in the log as for a
        // chosen file; a typed folder stops there.
        std::string problem;
        try {
            const auto files = list_shp_files(to_path(folder), include_subfolders);
            if (!files.empty()) problem = shapefile_input_problem(files.front());
        } catch (const std::exception&) {
        }
        if (!problem.empty()) {
            clear_fields();
            emit_log(LogLevel::Warn, problem);
        }
        if (!problem.empty() && !box) return;
        dialogs_->error(
            this, QStringLiteral("오류"),
            QStringLiteral("폴더에서 DBF 컬럼 읽기 실패:\n") + qtext(std::string(e.what())));
    }
}

void App::load_fields_from_dbf(const QString& shp_path) {
    try {
        load_fields(to_path(shp_path), false, "DBF 컬럼 로드: ");
    } catch (const std::exception& e) {
        const std::string problem = shapefile_input_problem(to_path(shp_path));
        if (!problem.empty()) {
            clear_fields();
            emit_log(LogLevel::Warn, problem);
        }
        dialogs_->error(this, QStringLiteral("오류"),
                        QStringLiteral("DBF 컬럼 읽기 실패:\n") + qtext(std::string(e.what())));
    }
}

// A dropped folder or .shp chooses the mode and loads the columns as the
// pickers do; a dropped .map is shown in the map view.
void App::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppable_path(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event) {
    const QString path = droppable_path(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    if (is_map_name(path)) {
        preview_faces->show_map(to_path(path));
        return;
    }
    new_choice();
    const bool folder = QFileInfo(path).isDir();
    // The drop itself is the choice: the mode switch reads nothing.
    form_->edit([&](RawRunInput& v) {
        v.batch_mode = folder;
        (folder ? v.folder : v.shp_path) = utf8(path);
    });
    preview_timer_->start();
    if (folder)
        load_fields_from_any_shp_in_folder(path);
    else
        load_fields_from_dbf(path);
}

// ---------------------------------------------------------------- merge

bool App::ask_merge_inputs(bool to_map, MergeRequest& req) {
    const QString folder =
        dialogs_->choose_folder(this, QStringLiteral("OSM(.osm/.osm.gz) 폴더 선택"),
                                current_input_folder());
    if (folder.isEmpty()) return false;
    const bool include_subfolders =
        dialogs_->ask_yes_no(this, QStringLiteral("하위폴더"),
                             to_map ? QStringLiteral("하위폴더까지 포함해서 merged.map을 만들까요?")
                                    : QStringLiteral("하위폴더까지 포함해서 병합할까요?"));

    std::vector<fs::path> files;
    try {
        files = list_osm_any_files(to_path(folder), include_subfolders);
    } catch (const std::exception&) {
        // Deliberately silent: a folder that cannot be listed ends the
        // command without a message.
        return false;
    }
    if (files.empty()) {
        dialogs_->warning(this, QStringLiteral("없음"),
                          QStringLiteral("선택한 폴더에 .osm 또는 .osm.gz 파일이 없습니다."));
        return false;
    }

    SaveFileRequest save;
    save.start_dir = folder;
    if (to_map) {
        save.title = QStringLiteral("MAP 저장(merged.map)");
        save.proposed_name = QStringLiteral("merged.map");
        save.default_suffix = QStringLiteral("map");
        save.filter = QStringLiteral("MAP (*.map)");
    } else {
        save.title = QStringLiteral("병합 결과 저장(merged.osm)");
        save.proposed_name = QStringLiteral("merged.osm");
        save.default_suffix = QStringLiteral("osm");
        save.filter = QStringLiteral("OSM (*.osm)");
    }
    const QString out = dialogs_->choose_save_file(this, save);
    if (out.isEmpty()) return false;

    req.folder = to_path(folder);
    req.files = std::move(files);
    req.out_path = to_path(out);
    const RawRunInput settings = form_->values();
    if (to_map) {
        try {
            req.margin_deg = parse_bbox_margin(settings.margin);
        } catch (const SettingsError& e) {
            dialogs_->error(this, QStringLiteral("확인"), qtext(std::string(e.what())));
            return false;
        }
    }
    if (to_map) {
        req.min_zoom = parse_min_zoom(settings.min_zoom).value_or(MinZoom{});
        req.engine = parse_map_engine(settings.engine).value_or(MapEngine::Osmosis);
    }
    // The job itself leaves this run's own output and intermediates out of
    // the inputs, and logs each one it leaves out.
    return true;
}

void App::menu_merge_osm_only() {
    MergeRequest req;
    if (!ask_merge_inputs(false, req)) return;
    start_worker([req](JobSink& sink) { return run_merge_osm_only_job(req, sink); });
}

void App::menu_merge_osm_to_map() {
    MergeRequest req;
    if (!ask_merge_inputs(true, req)) return;
    expect_map(req.out_path);
    start_worker(
        [req, env = env_](JobSink& sink) { return run_merge_osm_to_map_job(req, env, sink); });
}

// Both choosers open beside the map shown, else where the input is.
QString App::map_chooser_start() const {
    const fs::path& shown = preview_faces->map_view()->map_path();
    return shown.empty() ? current_input_folder() : chooser_start(path_text(shown), {});
}

void App::menu_open_map() {
    const QString path = dialogs_->choose_open_file(this, QStringLiteral("MAP 열기"),
                                                    QStringLiteral("MAP (*.map)"),
                                                    map_chooser_start());
    if (!path.isEmpty()) preview_faces->show_map(to_path(path));
}

void App::choose_map_theme() {
    const QString path = dialogs_->choose_open_file(this, QStringLiteral("렌더 테마 선택"),
                                                    QStringLiteral("렌더 테마 (*.xml)"),
                                                    map_chooser_start());
    if (!path.isEmpty()) preview_faces->map_view()->set_theme(to_path(path));
}

// ---------------------------------------------------------------- help, site

QWidget* App::open_help() {
    const fs::path path = env_.RUNTIME_DIR / "help.txt";
    const QString shown = qtext(path);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        dialogs_->warning(this, QStringLiteral("도움말 없음"),
                          QStringLiteral("help.txt 파일을 찾지 못했습니다.\n\n"
                                         "아래 위치에 help.txt를 만들어 넣어주세요:\n") +
                              shown);
        return nullptr;
    }
    QFile file(shown);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        dialogs_->error(this, QStringLiteral("오류"),
                        QStringLiteral("help.txt 읽기 실패:\n") + file.errorString());
        return nullptr;
    }
    return show_help_window(this, shown, decode_help_text(bytes));
}

void App::open_site() {
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(SITE_URL))))
        dialogs_->error(this, QStringLiteral("오류"),
                        QStringLiteral("브라우저를 열 수 없습니다.\n"));
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (watched == link_label && press->button() == Qt::LeftButton) {
            open_site();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::closeEvent(QCloseEvent* event) {
    bool running = workers_running() > 0;
    if (running) {
        close_question_open_ = true;
        close_question_withdrawn_ = false;
        const bool yes = dialogs_->ask_yes_no(this, QStringLiteral("종료"),
                                              QString::fromUtf8(CLOSE_WHILE_RUNNING));
        close_question_open_ = false;
        // A closing box held while the question was open shows now.
        request_drain();
        // Withdrawn because the jobs ended meanwhile: the window stays and
        // shows how they ended.
        if (!yes || close_question_withdrawn_) {
            event->ignore();
            return;
        }
        running = workers_running() > 0;
    }
    if (running) {
        // Ended now, as asked: a job left to run until the event loop has
        // unwound could still finish and keep its outputs, or open a box
        // after the window has gone.
        jobs_ended_ = true;
        end_jobs();
    }
    event->accept();
}

int leave_program(const App& window, int exit_code) {
    if (window.workers_running() == 0) return exit_code;
    end_running_jobs();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

}  // namespace tavro
