// The main window's layout: every widget, where it sits, and the window
// settings bound to the widgets that show them.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/gui/app_window.hpp"
#include "app/gui/preview_faces.hpp"
#include "app/gui/preview_panel.hpp"
#include "app/gui/progress_panel.hpp"
#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/display_zoom.hpp"
#include "mapfile/map_engine.hpp"

namespace tavro {

namespace {

constexpr const char* ZOOM_DEFAULT_LABEL = "기본";
constexpr const char* ZOOM_AUTO_LABEL = "자동";
// The first entry of the EPSG and DBF boxes: each file's own system and
// encoding, as the command line's "auto".
constexpr const char* FILE_OWN_LABEL = "자동";

// The window's font: Malgun Gothic, with a CJK face where it is missing.
QFont ui_font(int point_size = -1, bool bold = false) {
    QFont f = QApplication::font();
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR")});
    if (point_size > 0) f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

// "5186 중부원점(GRS80)": an EPSG code as the list shows it.
QString epsg_label(int code) {
    const std::string name = korean_epsg_name(code);
    return name.empty() ? QString::number(code)
                        : QString::number(code) + QLatin1Char(' ') + QString::fromStdString(name);
}

// Width of `chars` digits in the widget's font.
int chars_wide(const QWidget* w, int chars) {
    return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

// One widget with space around it, for a grid cell or a row.
QHBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(w);
    return box;
}

// A row packed from the left, `top` pixels below what stands above it.
QHBoxLayout* row_layout(int top) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, top, 0, 0);
    row->setSpacing(0);
    return row;
}

void add_with_space(QHBoxLayout* row, QWidget* w, int left, int right) {
    if (left > 0) row->addSpacing(left);
    row->addWidget(w);
    if (right > 0) row->addSpacing(right);
}

QPushButton* button(const QString& text, QWidget* parent, int min_chars = 0) {
    auto* b = new QPushButton(text, parent);
    // Enter presses the focused button, as Space does.
    b->setAutoDefault(true);
    if (min_chars > 0)
        b->setMinimumWidth(std::max(b->sizeHint().width(), chars_wide(b, min_chars)));
    return b;
}

// Shows `text` in a choice: its entry of that text, or the text alone, as a
// value set from outside the list (the name column keeps its value after a
// folder whose table had no columns).
void set_choice_text(QComboBox* combo, const QString& text) {
    const int index = text.isEmpty() ? -1 : combo->findText(text, Qt::MatchExactly);
    combo->setPlaceholderText(index >= 0 ? QString() : text);
    combo->setCurrentIndex(index);
}

// A choice whose entries carry the setting's value as their data (the words
// shown are the window's own): the value chosen, or one set from outside the
// list, which then shows as it is.
QString choice_value(const QComboBox* combo) {
    const int index = combo->currentIndex();
    return index >= 0 ? combo->itemData(index).toString() : combo->placeholderText();
}

void set_choice_value(QComboBox* combo, const QString& value) {
    const int index = value.isEmpty() ? -1 : combo->findData(value);
    combo->setPlaceholderText(index >= 0 ? QString() : value);
    combo->setCurrentIndex(index);
}

// Adds the entries of a valued choice: the words shown, and the value.
void add_values(QComboBox* combo, std::initializer_list<std::pair<QString, QString>> entries) {
    for (const auto& [shown, value] : entries) combo->addItem(shown, value);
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

    column->addWidget(build_settings_area());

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
    bind_vars();
    connect_one_map();
    connect_preview();
    queue_startup_log();
    refresh_mode();
}

QWidget* App::build_settings_area() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 0);

    grid->addWidget(build_mode_group(), 0, 0, 1, 3);

    folder_entry = new QLineEdit(area);
    folder_entry->setAcceptDrops(false);
    folder_btn = button(QStringLiteral("선택"), area, 8);
    grid->addLayout(padded(new QLabel(QStringLiteral("입력 폴더"), area), 0, 8, 0, 0), 1, 0,
                    Qt::AlignLeft);
    grid->addLayout(padded(folder_entry, 6, 8, 6, 0), 1, 1);
    grid->addLayout(padded(folder_btn, 0, 8, 0, 0), 1, 2, Qt::AlignCenter);
    connect(folder_btn, &QPushButton::clicked, this, &App::pick_folder);

    file_entry = new QLineEdit(area);
    file_entry->setAcceptDrops(false);
    file_btn = button(QStringLiteral("선택"), area, 8);
    grid->addLayout(padded(new QLabel(QStringLiteral("입력 SHP"), area), 0, 6, 0, 0), 2, 0,
                    Qt::AlignLeft);
    grid->addLayout(padded(file_entry, 6, 6, 6, 0), 2, 1);
    grid->addLayout(padded(file_btn, 0, 6, 0, 0), 2, 2, Qt::AlignCenter);
    connect(file_btn, &QPushButton::clicked, this, &App::pick_shp);

    grid->addLayout(build_choice_row(), 3, 0, 1, 3);
    grid->addLayout(build_center_row(), 4, 0, 1, 3);
    grid->addLayout(build_margin_row(), 5, 0, 1, 3);
    grid->addLayout(build_maker_column(), 0, 3, 6, 1, Qt::AlignTop | Qt::AlignRight);
    return area;
}

QWidget* App::build_mode_group() {
    auto* group = new QGroupBox(QStringLiteral("처리 모드"), this);
    group->setObjectName(QStringLiteral("mode_group"));
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);
    batch_radio = new QRadioButton(QStringLiteral("폴더 전체"), group);
    single_radio = new QRadioButton(QStringLiteral("파일 1개"), group);
    subfolders_check = new QCheckBox(QStringLiteral("하위폴더"), group);
    one_map_check = new QCheckBox(QStringLiteral("지도 1개로"), group);
    one_map_check->setToolTip(
        QStringLiteral("폴더의 모든 SHP를 지도 1개로 만듭니다 (내장 작성기). 실행할 때 저장 위치를 묻습니다."));
    add_with_space(row, batch_radio, 8, 8);
    add_with_space(row, single_radio, 8, 8);
    add_with_space(row, subfolders_check, 10, 10);
    add_with_space(row, one_map_check, 10, 10);
    row->addStretch(1);

    mode_group_ = new QButtonGroup(this);
    mode_group_->addButton(batch_radio);
    mode_group_->addButton(single_radio);
    batch_radio->setChecked(true);
    connect(batch_radio, &QRadioButton::clicked, this, &App::refresh_mode);
    connect(single_radio, &QRadioButton::clicked, this, &App::refresh_mode);
    return group;
}

// A non-editable choice: a click anywhere on it opens its list.
QComboBox* App::make_choice(const QStringList& items, int chars) {
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    combo->addItems(items);
    combo->setMinimumContentsLength(chars);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A value set from outside the list shows until an entry is chosen.
    connect(combo, &QComboBox::activated, combo,
            [combo](int) { combo->setPlaceholderText(QString()); });
    return combo;
}

QLayout* App::build_choice_row() {
    const QString own = QString::fromUtf8(FILE_OWN_LABEL);
    // Each code with its short Korean name, the number first; the code is
    // the entry's data.
    epsg_combo = make_choice({}, 20);
    epsg_combo->addItem(own, AUTO_EPSG);
    for (int code : EPSG_CHOICES) epsg_combo->addItem(epsg_label(code), code);
    epsg_combo->setCurrentIndex(0);
    epsg_combo->setToolTip(
        QStringLiteral("자동: 파일마다 .prj(이름 또는 한국 좌표계 매개변수), 없으면 좌표 범위"
                       "(한국 안의 경위도 4326, UTM-K 5179), 그래도 모르면 5186"));
    dbf_combo = make_choice({}, 8);
    add_values(dbf_combo, {{own, QString::fromLatin1(AUTO_ENCODING)},
                           {QStringLiteral("cp949"), QStringLiteral("cp949")},
                           {QStringLiteral("utf-8"), QStringLiteral("utf-8")}});
    dbf_combo->setCurrentIndex(0);
    dbf_combo->setToolTip(
        QStringLiteral("자동: 파일마다 .cpg 또는 DBF 언어 드라이버, 없으면 cp949"));
    field_combo = make_choice({}, 24);
    set_choice_text(field_combo, QString());

    auto* row = row_layout(8);
    row->addWidget(new QLabel(QStringLiteral("EPSG"), this));
    add_with_space(row, epsg_combo, 6, 6);
    add_with_space(row, new QLabel(QStringLiteral("DBF"), this), 10, 0);
    add_with_space(row, dbf_combo, 6, 6);
    add_with_space(row, new QLabel(QStringLiteral("name 컬럼"), this), 10, 0);
    add_with_space(row, field_combo, 6, 6);
    row->addStretch(1);
    return row;
}

QLayout* App::build_center_row() {
    inside_radio = new QRadioButton(QStringLiteral("inside"), this);
    centroid_radio = new QRadioButton(QStringLiteral("centroid"), this);
    center_group_ = new QButtonGroup(this);
    center_group_->addButton(inside_radio);
    center_group_->addButton(centroid_radio);
    inside_radio->setChecked(true);

    auto* row = row_layout(8);
    row->addWidget(new QLabel(QStringLiteral("중심점"), this));
    add_with_space(row, inside_radio, 6, 6);
    add_with_space(row, centroid_radio, 6, 6);
    row->addStretch(1);
    return row;
}

QLayout* App::build_margin_row() {
    margin_entry = new QLineEdit(QString::fromStdString(format_short(DEFAULT_BBOX_MARGIN_DEG)), this);
    margin_entry->setAcceptDrops(false);
    const QMargins frame = margin_entry->textMargins();
    // Never narrower than the style's own least width for a line edit (the
    // Windows style asks more than the Fusion style does).
    margin_entry->setFixedWidth(
        std::max(chars_wide(margin_entry, 10) + frame.left() + frame.right() + 10,
                 margin_entry->minimumSizeHint().width()));
    keep_check = new QCheckBox(QStringLiteral("중간파일 유지"), this);
    keep_check->setChecked(true);
    skip_null_check = new QCheckBox(QStringLiteral("빈 도형 건너뛰기"), this);
    skip_null_check->setChecked(false);
    skip_null_check->setToolTip(QStringLiteral(
        "도형이 비어 있는(null) 레코드를 빼고 변환합니다. 끄면 그런 파일은 실패합니다."));
    // The values are the command line's --min-zoom and --engine words.
    min_zoom_combo = make_choice({}, 6);
    add_values(min_zoom_combo, {{QString::fromUtf8(ZOOM_DEFAULT_LABEL), QStringLiteral("default")},
                                {QString::fromUtf8(ZOOM_AUTO_LABEL), QStringLiteral("auto")}});
    for (int z = MIN_ZOOM_LEVEL; z <= MAX_ZOOM_LEVEL; ++z)
        min_zoom_combo->addItem(QString::number(z), QString::number(z));
    min_zoom_combo->setCurrentIndex(0);
    min_zoom_combo->setToolTip(
        QStringLiteral("지도에서 경계선과 이름이 보이기 시작하는 줌\n"
                       "기본: 경계선 14, 이름 13 (map-writer 기본값)\n"
                       "자동: 폴리곤 크기에 맞춰 5~14 중에서 고름"));

    engine_combo = make_choice({}, 8);
    add_values(engine_combo,
               {{QStringLiteral("Osmosis"), QString::fromStdString(map_engine_text(MapEngine::Osmosis))},
                {QStringLiteral("내장"), QString::fromStdString(map_engine_text(MapEngine::Native))}});
    engine_combo->setCurrentIndex(0);
    engine_combo->setToolTip(
        QStringLiteral("MAP 파일을 만드는 방식\n"
                       "Osmosis: Osmosis와 map-writer (Java 필요)\n"
                       "내장: 이 프로그램의 작성기 (Java 불필요, 더 빠름)"));

    auto* row = row_layout(6);
    row->addWidget(new QLabel(QStringLiteral("bbox margin"), this));
    add_with_space(row, margin_entry, 6, 6);
    add_with_space(row, new QLabel(QStringLiteral("표시 줌"), this), 10, 0);
    add_with_space(row, min_zoom_combo, 6, 6);
    add_with_space(row, new QLabel(QStringLiteral("MAP 작성"), this), 10, 0);
    add_with_space(row, engine_combo, 6, 6);
    add_with_space(row, keep_check, 10, 10);
    add_with_space(row, skip_null_check, 0, 10);
    row->addStretch(1);
    return row;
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

void App::bind_vars() {
    shp_path_var.bind([this] { return file_entry->text(); },
                      [this](const QString& v) { file_entry->setText(v); });
    folder_path_var.bind([this] { return folder_entry->text(); },
                         [this](const QString& v) { folder_entry->setText(v); });
    // 자동 is AUTO_EPSG and AUTO_ENCODING ("auto") in the settings.
    epsg_var.bind(
        [this] {
            const int index = epsg_combo->currentIndex();
            return index < 0 ? AUTO_EPSG : epsg_combo->itemData(index).toInt();
        },
        [this](const int& v) {
            // A code the list does not offer (a file's own) joins it.
            int index = epsg_combo->findData(v);
            if (index < 0) {
                epsg_combo->addItem(epsg_label(v), v);
                index = epsg_combo->count() - 1;
            }
            epsg_combo->setCurrentIndex(index);
        });
    dbf_encoding_var.bind([this] { return choice_value(dbf_combo); },
                          [this](const QString& v) { set_choice_value(dbf_combo, v); });
    // The list shows each column with its first value; the setting is the
    // bare column name, kept as the entry's data.
    name_field_var.bind(
        [this] {
            const int index = field_combo->currentIndex();
            if (index < 0) return field_combo->placeholderText();
            const QVariant name = field_combo->itemData(index);
            return name.isValid() ? name.toString() : field_combo->itemText(index);
        },
        [this](const QString& v) {
            const int index = v.isEmpty() ? -1 : field_combo->findData(v);
            if (index >= 0) {
                field_combo->setPlaceholderText(QString());
                field_combo->setCurrentIndex(index);
            } else {
                set_choice_text(field_combo, v);
            }
        });
    center_method_var.bind(
        [this] {
            if (centroid_radio->isChecked()) return QStringLiteral("centroid");
            if (inside_radio->isChecked()) return QStringLiteral("inside");
            return QString();
        },
        [this](const QString& v) {
            // A value that names neither button leaves both off.
            center_group_->setExclusive(false);
            inside_radio->setChecked(v == QLatin1String("inside"));
            centroid_radio->setChecked(v == QLatin1String("centroid"));
            center_group_->setExclusive(true);
        });
    bbox_margin_var.bind([this] { return margin_entry->text(); },
                         [this](const QString& v) { margin_entry->setText(v); });
    min_zoom_var.bind([this] { return choice_value(min_zoom_combo); },
                      [this](const QString& v) { set_choice_value(min_zoom_combo, v); });
    map_engine_var.bind([this] { return choice_value(engine_combo); },
                        [this](const QString& v) { set_choice_value(engine_combo, v); });
    keep_intermediate_var.bind([this] { return keep_check->isChecked(); },
                               [this](const bool& v) { keep_check->setChecked(v); });
    skip_null_var.bind([this] { return skip_null_check->isChecked(); },
                       [this](const bool& v) { skip_null_check->setChecked(v); });
    batch_mode_var.bind(
        [this] { return batch_radio->isChecked(); },
        [this](const bool& v) { (v ? batch_radio : single_radio)->setChecked(true); });
    include_subfolders_var.bind([this] { return subfolders_check->isChecked(); },
                                [this](const bool& v) { subfolders_check->setChecked(v); });
}

// Any setting the preview depends on redraws it, a moment after the last
// change.
void App::connect_preview() {
    preview_timer_ = new QTimer(this);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(250);
    connect(preview_timer_, &QTimer::timeout, this, &App::refresh_preview);
    auto later = [this] { preview_timer_->start(); };
    for (QLineEdit* entry : {folder_entry, file_entry})
        connect(entry, &QLineEdit::textChanged, this, later);
    // A path typed or pasted counts as a choice once its editing ends
    // (Enter, or leaving the field): it is read as a picked one.
    for (QLineEdit* entry : {folder_entry, file_entry})
        connect(entry, &QLineEdit::editingFinished, this, &App::load_typed_input);
    // Switching the mode or 하위폴더 changes which file a run takes first:
    // it is read again, as a new choice is.
    connect(batch_radio, &QRadioButton::toggled, this, &App::load_typed_input);
    connect(subfolders_check, &QCheckBox::toggled, this, [this] {
        if (batch_mode_var.get()) load_typed_input();
    });
    // The name list's first values follow the encoding a run would take.
    connect(dbf_combo, &QComboBox::currentIndexChanged, this, &App::relabel_fields);
    for (QComboBox* combo : {epsg_combo, dbf_combo, field_combo})
        connect(combo, &QComboBox::currentIndexChanged, this, later);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             batch_radio, single_radio, subfolders_check, inside_radio, centroid_radio})
        connect(b, &QAbstractButton::toggled, this, later);
}

// 지도 1개로 is written by the built-in writer only: ticking it chooses
// 내장, and choosing Osmosis afterwards unticks it, each logged.
void App::connect_one_map() {
    connect(one_map_check, &QCheckBox::toggled, this, [this](bool on) {
        if (!on || map_engine_var.get() == QLatin1String("native")) return;
        map_engine_var.set(QStringLiteral("native"));
        emit_log(LogLevel::Auto, "MAP 작성: 내장 (지도 1개로)");
    });
    connect(engine_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (map_engine_var.get() != QLatin1String("osmosis") || !one_map_check->isChecked()) return;
        one_map_check->setChecked(false);
        emit_log(LogLevel::Auto, "지도 1개로 해제 (MAP 작성: Osmosis)");
    });
}

// Tab goes through the controls in reading order, row by row, and on to the
// buttons and the log below them.
void App::set_tab_order() {
    QWidget* const chain[] = {
        batch_radio,  single_radio,   subfolders_check, one_map_check, folder_entry,
        folder_btn,   file_entry,     file_btn,         epsg_combo,    dbf_combo,
        field_combo,  inside_radio,   centroid_radio,   margin_entry,  min_zoom_combo,
        engine_combo, keep_check,     skip_null_check,  help_btn,      osm_merge_btn,
        osm_map_btn,  run_btn,        clear_btn,        log,
    };
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

// Every widget the window's operations reach by name carries that name, so
// tests find it with findChild().
void App::name_widgets() {
    const std::pair<QObject*, const char*> named[] = {
        {folder_entry, "folder_entry"},
        {folder_btn, "folder_btn"},
        {file_entry, "file_entry"},
        {file_btn, "file_btn"},
        {epsg_combo, "epsg_combo"},
        {dbf_combo, "dbf_combo"},
        {field_combo, "field_combo"},
        {batch_radio, "batch_radio"},
        {single_radio, "single_radio"},
        {subfolders_check, "subfolders_check"},
        {one_map_check, "one_map_check"},
        {inside_radio, "inside_radio"},
        {centroid_radio, "centroid_radio"},
        {margin_entry, "margin_entry"},
        {keep_check, "keep_check"},
        {skip_null_check, "skip_null_check"},
        {min_zoom_combo, "min_zoom_combo"},
        {engine_combo, "engine_combo"},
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
