// The main window: the settings form, the three commands, the pickers, the
// help viewer and the drain of the jobs' message queue.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/run_settings.hpp"
#include "app/gui/dialogs.hpp"
#include "app/gui/ui_queue.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/run_environment.hpp"

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tavro {

struct MergeRequest;
struct DbfFields;
struct PreviewRequest;
class PreviewPanel;
class PreviewFaces;
class ProgressPanel;
class SettingsForm;

// The maker's web site; the link label shows its host.
inline constexpr const char* SITE_URL = "https://tavro.kr";

// The window's size at start: room for the preview beside the log, 1100 x
// 800, or the screen's `available` area when that is smaller, never below
// `minimum` (860 x 640, or what the window's controls need when more).
QSize initial_window_size(const QSize& available, const QSize& minimum = QSize(860, 640));

// The title bar and borders the system draws around the window, as room to
// leave for them before they are known: Windows' at 100 % (a 31-pixel title
// bar, 8-pixel borders), rounded up.
inline constexpr QMargins EXPECTED_WINDOW_FRAME{8, 32, 8, 8};

// Where the window opens: initial_window_size for the screen's `available`
// area less the `frame`, placed so that the frame is centred in that area,
// or starts at its top-left corner when the minimum size leaves no room. So
// no part of the window starts hidden behind the screen's edge or the task
// bar. The rectangle is the window's inside, without the frame.
QRect initial_window_geometry(const QRect& available, const QMargins& frame,
                              const QSize& minimum = QSize(860, 640));

// The question asked when the window is closed while a job runs.
inline constexpr const char* CLOSE_WHILE_RUNNING = "작업이 진행 중입니다. 종료할까요?";

class App : public QMainWindow {
    Q_OBJECT

public:
    // `dialogs` answers every chooser and box; the platform's own when null.
    explicit App(RunEnvironment env, std::shared_ptr<Dialogs> dialogs = nullptr,
                 QWidget* parent = nullptr);
    ~App() override;

    // The six reports a job can send; each only posts on uiq.
    void emit_log(LogLevel level, const std::string& text);
    void emit_status(const std::string& text);
    void emit_progress(long long cur, long long total);
    void emit_done(const std::string& title, const std::string& message);
    void emit_error(const std::string& title, const std::string& message);
    void emit_buttons(bool enabled);

    // Brings the window in front of others at start: raise, then stay on top
    // for 400 ms.
    void raise_on_start();

    // Jobs started from this window that have not finished yet.
    int workers_running() const { return uiq->workers_running(); }

    const RunEnvironment& environment() const { return env_; }

    // Shared with every worker; the only object the threads change together.
    std::shared_ptr<UiQueue> uiq;

    // The run's settings, given and taken as one value.
    SettingsForm* form() const { return form_; }

    // What closing the window with 예 during a job calls: ends the jobs'
    // child processes and undoes their work (end_running_jobs).
    std::function<void()> end_jobs = end_running_jobs;

public slots:
    // Redraws the preview from the current settings (the chosen file, or a
    // folder's first shapefile); called shortly after any of them changes.
    void refresh_preview();
    void clear_log();
    void drain_ui_queue();

    void run();

    void pick_folder();
    void pick_shp();
    void load_fields_from_any_shp_in_folder(const QString& folder);
    void load_fields_from_dbf(const QString& shp_path);

    void menu_merge_osm_only();
    void menu_merge_osm_to_map();
    // 도구 → MAP 열기…: a .map shown in the preview's map face.
    void menu_open_map();
    // Another render theme for the map shown.
    void choose_map_theme();

    // Returns the help window, or null when none opened.
    QWidget* open_help();
    void open_site();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // While a job runs, closing asks first; a job cut short by the close is
    // ended at once with its child processes and its temporaries, and what
    // it still reports is no longer shown.
    void closeEvent(QCloseEvent* event) override;

private:
    // The widgets. Each carries its name as its object name, so a test finds
    // it with findChild() instead of reaching into the class.
    SettingsForm* form_ = nullptr;  // every setting of a run, from 처리 모드 down
    QLabel* link_label = nullptr;
    QPushButton* help_btn = nullptr;
    ProgressPanel* progress_panel_ = nullptr;  // 진행: big_file_label, progress, progress_text
    QPushButton* run_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* osm_merge_btn = nullptr;
    QPushButton* osm_map_btn = nullptr;
    QPlainTextEdit* log = nullptr;
    PreviewPanel* preview_panel = nullptr;  // the shapefile face of preview_faces
    PreviewFaces* preview_faces = nullptr;
    QAction* merge_osm_action = nullptr;
    QAction* open_map_action = nullptr;
    QAction* merge_map_action = nullptr;

    void build_ui();
    QLayout* build_maker_column();
    QWidget* build_osm_tools_group();
    QLayout* build_action_row();
    void name_widgets();
    void set_tab_order();
    // What the window does when the user changes a setting.
    void connect_form();
    // The preview of the current settings; nothing when no path is chosen.
    std::optional<PreviewRequest> preview_request() const;
    // Where a chooser opens: the folder of the path in `first` (a typed path
    // that does not exist, its nearest existing parent), else of `second`;
    // empty, the platform's choice, when neither gives one.
    QString chooser_start(const std::string& first, const std::string& second) const;
    // chooser_start for the path of the current mode, then the other's.
    QString current_input_folder() const;
    // Where the map and theme choosers open.
    QString map_chooser_start() const;
    // The minimum size: what the controls need now, at least 860 x 640.
    void keep_minimum_size();
    void queue_startup_log();
    // Queues one drain_ui_queue on the window's thread; any thread may ask.
    void request_drain();

    void apply(const UiMessage& m);
    void apply_buttons(bool enabled, int job);
    void set_field_list(const DbfFields& f);
    // Empties the name list: the path in use holds no shapefile to name by.
    void clear_fields();
    // A new input was chosen: 진행 forgets what a finished job left there.
    void new_choice();
    void load_fields(const fs::path& path, bool include_subfolders, const std::string& names_line);
    // A folder's first file's columns; with `box`, any failure is shown in
    // a box, else a first file that is no usable shapefile only in the log.
    void load_folder_fields(const QString& folder, bool box);
    // Reads the path typed in the current mode's entry as a choice of it:
    // after its editing ends, and when the mode or 하위폴더 changes.
    void load_typed_input();
    // Shows the name list's first values again in the encoding a run would
    // take now (the DBF box changed).
    void relabel_fields();

    // Starts `job` on a detached worker thread that reports through uiq.
    // `job` is one of the jobs of app/core, which run inside run_guarded:
    // it reports its own failures, gives the buttons back and never throws.
    void start_worker(std::function<JobOutcome(JobSink&)> job);
    // The dialog phase shared by both merge commands; false when the command
    // ends there.
    bool ask_merge_inputs(bool to_map, MergeRequest& req);

    RunEnvironment env_;
    std::shared_ptr<Dialogs> dialogs_;
    // Jobs whose buttons(false) was drained and whose buttons(true) was not.
    int running_jobs_ = 0;
    QTimer* preview_timer_ = nullptr;
    // The last Run's settings, shown in the preview once its jobs end.
    std::shared_ptr<PreviewRequest> run_preview_;
    // The map the last job started is to write, and its time before (none
    // when it did not exist): the map face holds it once it has changed.
    fs::path expected_map_;
    std::optional<fs::file_time_type> expected_map_before_;
    void expect_map(const fs::path& map);
    bool jobs_ended_ = false;  // closed with 예 during a job
    // The close question is open; it was taken back because the jobs ended.
    bool close_question_open_ = false;
    bool close_question_withdrawn_ = false;
    // A job's closing box drained while the close question was open.
    std::optional<UiMessage> held_box_;
    // The shapefile the name list was read from, and whether a load is
    // setting the DBF box itself.
    fs::path fields_shp_;
    bool loading_fields_ = false;
    int last_job_id_ = 0;  // the id of the last job started (QueueSink)
    std::atomic<bool> drain_pending_{false};  // a drain is queued
    bool draining_ = false;                   // drain_ui_queue is taking messages
};

// Ends the program after the event loop. Workers that still run are not
// waited for: their child processes are ended, what they were writing is
// undone, and the process leaves at once, without running destructors under
// their feet.
int leave_program(const App& window, int exit_code);

}  // namespace tavro
