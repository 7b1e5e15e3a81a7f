// The main window's layout: the settings form, the tools, the buttons, the
// log and the preview, where each sits, and how the window hears the form.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

#include "app/gui/app_window.hpp"
#include "app/gui/layout_parts.hpp"
#include "app/gui/preview_faces.hpp"
#include "app/gui/preview_panel.hpp"
#include "app/gui/progress_panel.hpp"
#include "app/gui/settings_form.hpp"

namespace tavro {

namespace {

// The window's font: Malgun Gothic, with a CJK face where it is missing.
QFont ui_font(int point_size = -1, bool bold = false) {
    QFont f = QApplication::font();
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR")});
    if (point_size > 0) f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

}  // namespace

void App::build_ui() {
    setFont(ui_font());
    auto* tools = menuBar()->addMenu(QStringLiteral("도구"));
    tools->setTearOffEnabled(false);
    merge_osm_action =
        tools->addAction(QStringLiteral("OSM 병합 → merged.osm"), this, &App::menu_merge_osm_only);
    merge_map_action = tools->addAction(QStringLiteral("OSM 병합+MAP → merged.map"), this,
                                        &App::menu_merge_osm_to_map);
    tools->addSeparator();
    open_map_action =
        tools->addAction(QStringLiteral("MAP 열기…"), this, &App::menu_open_map);

    // The controls and the log on the left; the preview beside them, the
    // window's full height, so a 1280 x 720 screen still gives it room.
    auto* central = new QWidget(this);
    auto* controls = new QWidget(central);
    controls->setObjectName(QStringLiteral("controls"));
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    form_ = new SettingsForm(this);
    form_->add_side_column(build_maker_column());
    column->addWidget(form_);

    auto* osm_box = padded(build_osm_tools_group(), 8, 6, 8, 8);
    column->addLayout(osm_box);
    progress_panel_ = new ProgressPanel(controls);
    column->addLayout(padded(progress_panel_, 8, 0, 8, 8));
    column->addLayout(build_action_row());

    log = new QPlainTextEdit(controls);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setUndoRedoEnabled(false);
    // Tab moves on to the next control, as everywhere else in the window.
    log->setTabChangesFocus(true);
    // Drops belong to the window (folder or .shp), not to the text.
    log->setAcceptDrops(false);
    log->viewport()->setAcceptDrops(false);
    log->setMinimumHeight(log->fontMetrics().lineSpacing() * 3);
    column->addLayout(padded(log, 8, 0, 8, 8), 1);

    preview_faces = new PreviewFaces(central);
    connect(preview_faces, &PreviewFaces::theme_wanted, this, &App::choose_map_theme);
    preview_panel = preview_faces->shapefile();
    preview_faces->setMinimumWidth(200);
    preview_panel->show_text(
        QStringLiteral("SHP 파일이나 폴더를 고르면 여기에 미리보기가 나옵니다."));
    auto* preview_side = new QWidget(central);
    preview_side->setLayout(padded(preview_faces, 0, 8, 0, 0));
    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setObjectName(QStringLiteral("main_split"));
    split->addWidget(controls);
    split->addWidget(preview_side);
    // The controls keep the width they ask for; the preview takes the rest.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* whole = new QVBoxLayout(central);
    whole->setContentsMargins(0, 0, 8, 8);
    whole->setSpacing(0);
    whole->addWidget(split);

    setCentralWidget(central);
    name_widgets();
    set_tab_order();
    connect_form();
    queue_startup_log();
}

QLayout* App::build_maker_column() {
    auto* maker = new QLabel(QStringLiteral("제작:"), this);
    maker->setFont(ui_font(9));
    link_label = new QLabel(QUrl(QString::fromLatin1(SITE_URL)).host(), this);
    link_label->setFont(ui_font(10, true));
    link_label->setCursor(Qt::PointingHandCursor);
    link_label->installEventFilter(this);
    help_btn = button(QStringLiteral("도움말 ?"), this, 10);
    connect(help_btn, &QPushButton::clicked, this, &App::open_help);

    auto* col = new QVBoxLayout;
    col->setContentsMargins(8, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(maker, 0, Qt::AlignRight);
    col->addSpacing(2);
    col->addWidget(link_label, 0, Qt::AlignRight);
    col->addSpacing(10);
    col->addWidget(help_btn, 0, Qt::AlignRight);
    return col;
}

QWidget* App::build_osm_tools_group() {
    auto* group = new QGroupBox(QStringLiteral("OSM 도구"), this);
    group->setObjectName(QStringLiteral("osm_tools_group"));
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(6, 6, 6, 6);
    lines->setSpacing(0);

    osm_merge_btn = button(QStringLiteral("OSM 병합(merged.osm)"), group);
    osm_map_btn = button(QStringLiteral("OSM 병합+MAP(merged.map)"), group);
    auto* first = row_layout(0);
    add_with_space(first, osm_merge_btn, 4, 4);
    first->addStretch(1);
    auto* second = row_layout(4);
    add_with_space(second, osm_map_btn, 4, 4);
    second->addStretch(1);
    lines->addLayout(first);
    lines->addLayout(second);

    connect(osm_merge_btn, &QPushButton::clicked, this, &App::menu_merge_osm_only);
    connect(osm_map_btn, &QPushButton::clicked, this, &App::menu_merge_osm_to_map);
    return group;
}

QLayout* App::build_action_row() {
    run_btn = button(QStringLiteral("실행(SHP 처리)"), this);
    clear_btn = button(QStringLiteral("로그 지우기"), this);
    connect(run_btn, &QPushButton::clicked, this, &App::run);
    connect(clear_btn, &QPushButton::clicked, this, &App::clear_log);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    row->addWidget(run_btn);
    add_with_space(row, clear_btn, 8, 8);
    row->addStretch(1);
    return row;
}

void App::connect_form() {
    connect(form_, &SettingsForm::folder_pick_clicked, this, &App::pick_folder);
    connect(form_, &SettingsForm::file_pick_clicked, this, &App::pick_shp);
    // Any setting the preview depends on redraws it, a moment after the last
    // change.
    preview_timer_ = new QTimer(this);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(250);
    connect(preview_timer_, &QTimer::timeout, this, &App::refresh_preview);
    connect(form_, &SettingsForm::preview_inputs_changed, this, [this] { preview_timer_->start(); });
    // A typed path, a switch of the mode or of 하위폴더 is read as a choice.
    connect(form_, &SettingsForm::input_edited, this, &App::load_typed_input);
    // The name list's first values follow the encoding a run would take.
    connect(form_, &SettingsForm::encoding_changed, this, &App::relabel_fields);
    // 지도 1개로 and MAP 작성 follow each other, each logged.
    connect(form_, &SettingsForm::native_chosen_for_one_map, this,
            [this] { emit_log(LogLevel::Auto, "MAP 작성: 내장 (지도 1개로)"); });
    connect(form_, &SettingsForm::one_map_cleared_for_osmosis, this,
            [this] { emit_log(LogLevel::Auto, "지도 1개로 해제 (MAP 작성: Osmosis)"); });
}

// Tab goes through the controls in reading order, row by row, and on to the
// buttons and the log below them.
void App::set_tab_order() {
    std::vector<QWidget*> chain = form_->tab_chain();
    chain.insert(chain.end(), {help_btn, osm_merge_btn, osm_map_btn, run_btn, clear_btn, log});
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Every widget the window's operations reach by name carries that name, so
// tests find it with findChild().
void App::name_widgets() {
    const std::pair<QObject*, const char*> named[] = {
        {link_label, "link_label"},
        {help_btn, "help_btn"},
        {run_btn, "run_btn"},
        {clear_btn, "clear_btn"},
        {osm_merge_btn, "osm_merge_btn"},
        {osm_map_btn, "osm_map_btn"},
        {log, "log"},
        {preview_panel, "preview_panel"},
        {preview_faces, "preview_faces"},
        {merge_osm_action, "merge_osm_action"},
        {merge_map_action, "merge_map_action"},
        {open_map_action, "open_map_action"},
    };
    for (const auto& [object, name] : named) object->setObjectName(QString::fromLatin1(name));
}

}  // namespace tavro
