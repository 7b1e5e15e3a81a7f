/*
 * Builds the form of run settings and converts between its controls and one RawRunInput. values()
 * reads the controls as raw text, set_values() writes back only what differs, and edit() joins the
 * two for a partial change. A choice can hold a value that is not in its list: the index is then
 * -1 and the placeholder text carries the value, so code must go through the helpers and not read
 * the index alone. While set_values() runs, setting_ mutes the handlers that tie controls together
 * or report an edited input. The controls must all exist before name_widgets() and
 * connect_controls() run.
 */
#include "app/gui/settings_form.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <charconv>

#include "app/gui/layout_parts.hpp"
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
// The word values() gives for the automatic EPSG entry, whose item data is the number AUTO_EPSG.
constexpr const char* AUTO_WORD = "auto";

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string utf8(const QString& s) { return s.toStdString(); }

// "5186 중부원점(GRS80)": an EPSG code as the list shows it.
QString epsg_label(int code) {
    // A code without a known Korean name is shown as the bare number.
    const std::string name = korean_epsg_name(code);
    return name.empty() ? QString::number(code)
                        : QString::number(code) + QLatin1Char(' ') + QString::fromStdString(name);
}

// The code an EPSG text names; none for 자동 and for a text that is no code.
std::optional<int> epsg_code(const std::string& text) {
    const std::string t = trim(text);
    int code = 0;
    // The whole text must be a positive number: "5186" gives 5186, while "EPSG:5186", "5186a",
    // "+5186", "0" and a number too large for int give none.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), code);
    if (ec != std::errc() || end != t.data() + t.size() || code <= 0) return std::nullopt;
    return code;
}

// An empty text counts as automatic. Only these two spellings match, so "Auto" goes on to
// epsg_code() and is no code there.
bool names_auto(const std::string& text) {
    const std::string t = trim(text);
    return t.empty() || t == "auto" || t == "AUTO";
}

// Shows `text` in a choice: its entry of that text, or the text alone, as a
// value set from outside the list (the name column keeps its value after a
// folder whose table had no columns).
void set_choice_text(QComboBox* combo, const QString& text) {
    const int index = text.isEmpty() ? -1 : combo->findText(text, Qt::MatchExactly);
    // Set before the index: setCurrentIndex() emits a signal, and a listener that reads the value
    // then must find the new placeholder. An empty text leaves the box blank with nothing chosen.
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

// The counterpart of choice_value(): it searches the entries' data and not the words shown, and
// keeps a value it can't find as the placeholder.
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

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(8, 8, 8, 8);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);
    // Columns 0 to 2 hold label, field and button, and column 3 is kept for add_side_column().
    // Only the field column takes up spare width.
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(3, 0);

    grid_->addWidget(build_mode_group(), 0, 0, 1, 3);

    folder_entry = new QLineEdit(this);
    folder_entry->setAcceptDrops(false);
    folder_btn = button(QStringLiteral("선택"), this, 8);
    grid_->addLayout(padded(new QLabel(QStringLiteral("입력 폴더"), this), 0, 8, 0, 0), 1, 0,
                     Qt::AlignLeft);
    grid_->addLayout(padded(folder_entry, 6, 8, 6, 0), 1, 1);
    grid_->addLayout(padded(folder_btn, 0, 8, 0, 0), 1, 2, Qt::AlignCenter);

    file_entry = new QLineEdit(this);
    file_entry->setAcceptDrops(false);
    file_btn = button(QStringLiteral("선택"), this, 8);
    grid_->addLayout(padded(new QLabel(QStringLiteral("입력 SHP"), this), 0, 6, 0, 0), 2, 0,
                     Qt::AlignLeft);
    grid_->addLayout(padded(file_entry, 6, 6, 6, 0), 2, 1);
    grid_->addLayout(padded(file_btn, 0, 6, 0, 0), 2, 2, Qt::AlignCenter);

    grid_->addLayout(build_choice_row(), 3, 0, 1, 3);
    grid_->addLayout(build_center_row(), 4, 0, 1, 3);
    grid_->addLayout(build_margin_row(), 5, 0, 1, 3);
    // These three come last because they use the controls built above. Connecting only now also
    // means that the starting values set while building raise none of the form's signals.
    // refresh_mode() then brings the enabled states in line with the mode ticked at the start.
    name_widgets();
    connect_controls();
    refresh_mode();
}

void SettingsForm::add_side_column(QLayout* column) {
    // Spans rows 0 to 5, the ones the constructor fills; a further row needs a larger span here.
    grid_->addLayout(column, 0, 3, 6, 1, Qt::AlignTop | Qt::AlignRight);
}

QWidget* SettingsForm::build_mode_group() {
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

    // Makes the two mode buttons exclusive, so one toggled signal from batch_radio is enough to
    // notice a switch in either direction.
    auto* mode_group = new QButtonGroup(this);
    mode_group->addButton(batch_radio);
    mode_group->addButton(single_radio);
    batch_radio->setChecked(true);
    return group;
}

// A non-editable choice: a click anywhere on it opens its list.
QComboBox* SettingsForm::make_choice(int chars) {
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    combo->setMinimumContentsLength(chars);
    // Keeps the width tied to chars and not to the longest entry, so a list refilled with long
    // column labels doesn't stretch the form.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A value set from outside the list shows until an entry is chosen.
    connect(combo, &QComboBox::activated, combo,
            [combo](int) { combo->setPlaceholderText(QString()); });
    return combo;
}

QLayout* SettingsForm::build_choice_row() {
    const QString own = QString::fromUtf8(FILE_OWN_LABEL);
    // Each code with its short Korean name, the number first; the code is
    // the entry's data.
    epsg_combo = make_choice(20);
    // Must stay the first entry, as show_epsg() selects index 0 for automatic. Its data is a
    // number like that of the codes, so values() can read each entry with toInt().
    epsg_combo->addItem(own, AUTO_EPSG);
    for (int code : EPSG_CHOICES) epsg_combo->addItem(epsg_label(code), code);
    epsg_combo->setCurrentIndex(0);
    epsg_combo->setToolTip(
        QStringLiteral("자동: 파일마다 .prj(이름 또는 한국 좌표계 매개변수), 없으면 좌표 범위"
                       "(한국 안의 경위도 4326, UTM-K 5179), 그래도 모르면 5186"));
    dbf_combo = make_choice(8);
    add_values(dbf_combo, {{own, QString::fromLatin1(AUTO_ENCODING)},
                           {QStringLiteral("cp949"), QStringLiteral("cp949")},
                           {QStringLiteral("utf-8"), QStringLiteral("utf-8")}});
    dbf_combo->setCurrentIndex(0);
    dbf_combo->setToolTip(
        QStringLiteral("자동: 파일마다 .cpg 또는 DBF 언어 드라이버, 없으면 cp949"));
    field_combo = make_choice(24);
    // Starts with no entries and no value, so shown_name() is empty until set_name_list() or
    // set_values() gives it something.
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

QLayout* SettingsForm::build_center_row() {
    inside_radio = new QRadioButton(QStringLiteral("inside"), this);
    centroid_radio = new QRadioButton(QStringLiteral("centroid"), this);
    // Kept as a member because set_values() has to lift its exclusivity for a moment.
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

QLayout* SettingsForm::build_margin_row() {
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
    min_zoom_combo = make_choice(6);
    add_values(min_zoom_combo, {{QString::fromUtf8(ZOOM_DEFAULT_LABEL), QStringLiteral("default")},
                                {QString::fromUtf8(ZOOM_AUTO_LABEL), QStringLiteral("auto")}});
    // Text and data are the same here, so level 12 is shown as "12" and also handed on as "12".
    for (int z = MIN_ZOOM_LEVEL; z <= MAX_ZOOM_LEVEL; ++z)
        min_zoom_combo->addItem(QString::number(z), QString::number(z));
    min_zoom_combo->setCurrentIndex(0);
    min_zoom_combo->setToolTip(
        QStringLiteral("지도에서 경계선과 이름이 보이기 시작하는 줌\n"
                       "기본: 경계선 14, 이름 13 (map-writer 기본값)\n"
                       "자동: 폴리곤 크기에 맞춰 5~14 중에서 고름"));

    engine_combo = make_choice(8);
    // The data comes from map_engine_text(), the same source connect_controls() compares with, so
    // the ties between engine and one-map box don't depend on the words shown.
    add_values(engine_combo,
               {{QStringLiteral("Osmosis"), qtext(map_engine_text(MapEngine::Osmosis))},
                {QStringLiteral("내장"), qtext(map_engine_text(MapEngine::Native))}});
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

// Each control carries its name, so a test finds it with findChild().
void SettingsForm::name_widgets() {
    setObjectName(QStringLiteral("settings_form"));
    // A control added to the form needs an entry here as well as one in tab_chain().
    const std::pair<QObject*, const char*> named[] = {
        {folder_entry, "folder_entry"},     {folder_btn, "folder_btn"},
        {file_entry, "file_entry"},         {file_btn, "file_btn"},
        {epsg_combo, "epsg_combo"},         {dbf_combo, "dbf_combo"},
        {field_combo, "field_combo"},       {batch_radio, "batch_radio"},
        {single_radio, "single_radio"},     {subfolders_check, "subfolders_check"},
        {one_map_check, "one_map_check"},   {inside_radio, "inside_radio"},
        {centroid_radio, "centroid_radio"}, {margin_entry, "margin_entry"},
        {keep_check, "keep_check"},         {skip_null_check, "skip_null_check"},
        {min_zoom_combo, "min_zoom_combo"}, {engine_combo, "engine_combo"},
    };
    for (const auto& [object, name] : named) object->setObjectName(QString::fromLatin1(name));
}

// Lists the controls in the order they stand on the form, row by row. This differs from the order
// of creation, which Qt would follow by default: keep_check and skip_null_check are created before
// the two choices that stand to their left.
std::vector<QWidget*> SettingsForm::tab_chain() const {
    return {batch_radio,    single_radio,   subfolders_check, one_map_check, folder_entry,
            folder_btn,     file_entry,     file_btn,         epsg_combo,    dbf_combo,
            field_combo,    inside_radio,   centroid_radio,   margin_entry,  min_zoom_combo,
            engine_combo,   keep_check,     skip_null_check};
}

void SettingsForm::connect_controls() {
    // clicked comes from the user and not from setChecked(), which is why set_values() calls
    // refresh_mode() itself.
    connect(batch_radio, &QRadioButton::clicked, this, &SettingsForm::refresh_mode);
    connect(single_radio, &QRadioButton::clicked, this, &SettingsForm::refresh_mode);
    connect(folder_btn, &QPushButton::clicked, this, &SettingsForm::folder_pick_clicked);
    connect(file_btn, &QPushButton::clicked, this, &SettingsForm::file_pick_clicked);

    // 지도 1개로 is written by the built-in writer only: ticking it chooses
    // 내장, and choosing Osmosis afterwards unticks it.
    const QString native = qtext(map_engine_text(MapEngine::Native));
    const QString osmosis = qtext(map_engine_text(MapEngine::Osmosis));
    connect(one_map_check, &QCheckBox::toggled, this, [this, native](bool on) {
        // Nothing to do while set_values() writes, when the box is being unticked, or when the
        // built-in writer is already chosen; the signal thus tells of a real change of engine.
        if (setting_ || !on || choice_value(engine_combo) == native) return;
        // This sets off the engine handler below, which returns because the choice isn't Osmosis.
        // In the other direction the unticking there comes back here with on false, so the two
        // handlers can't chase each other.
        set_choice_value(engine_combo, native);
        emit native_chosen_for_one_map();
    });
    connect(engine_combo, &QComboBox::currentIndexChanged, this, [this, osmosis] {
        if (setting_ || choice_value(engine_combo) != osmosis || !one_map_check->isChecked())
            return;
        one_map_check->setChecked(false);
        emit one_map_cleared_for_osmosis();
    });

    // Not muted by setting_: set_values() can raise preview_inputs_changed several times, once for
    // each such control it alters, and a listener may be called before the remaining values are in
    // place.
    for (QLineEdit* entry : {folder_entry, file_entry})
        connect(entry, &QLineEdit::textChanged, this, &SettingsForm::preview_inputs_changed);
    // A path typed or pasted counts as a choice once its editing ends
    // (Enter, or leaving the field).
    for (QLineEdit* entry : {folder_entry, file_entry})
        connect(entry, &QLineEdit::editingFinished, this, &SettingsForm::input_edited);
    // Switching the mode or 하위폴더 changes which file a run takes first.
    connect(batch_radio, &QRadioButton::toggled, this, [this] {
        // Muted while set_values() runs, so a mode set by code isn't reported as the user's edit.
        if (!setting_) emit input_edited();
    });
    connect(subfolders_check, &QCheckBox::toggled, this, [this] {
        // Subfolders matter only to a folder run, so the tick is not reported as an edit in
        // single-file mode.
        if (!setting_ && batch_radio->isChecked()) emit input_edited();
    });
    // Connected before the loop below, and Qt calls connections in the order they were made: a new
    // encoding is reported first and the changed preview inputs after it.
    connect(dbf_combo, &QComboBox::currentIndexChanged, this, &SettingsForm::encoding_changed);
    for (QComboBox* combo : {epsg_combo, dbf_combo, field_combo})
        connect(combo, &QComboBox::currentIndexChanged, this,
                &SettingsForm::preview_inputs_changed);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             batch_radio, single_radio, subfolders_check, inside_radio, centroid_radio})
        connect(b, &QAbstractButton::toggled, this, &SettingsForm::preview_inputs_changed);
}

// Disabling a control keeps its text or tick, so switching the mode back and forth loses nothing,
// and values() still reads both paths.
void SettingsForm::refresh_mode() {
    const bool batch = batch_radio->isChecked();
    folder_entry->setEnabled(batch);
    folder_btn->setEnabled(batch);
    file_entry->setEnabled(!batch);
    file_btn->setEnabled(!batch);
    // Both mean something for a folder only.
    subfolders_check->setEnabled(batch);
    one_map_check->setEnabled(batch);
}

// ---------------------------------------------------------------- the value

RawRunInput SettingsForm::values() const {
    // Nothing is checked here: texts such as the margin leave the form just as they were typed.
    RawRunInput v;
    v.batch_mode = batch_radio->isChecked();
    v.include_subfolders = subfolders_check->isChecked();
    v.folder = utf8(folder_entry->text());
    v.shp_path = utf8(file_entry->text());
    const int epsg_index = epsg_combo->currentIndex();
    // No entry is chosen, so the placeholder holds a text from outside the list, such as one that
    // is no code; an empty one counts as automatic.
    if (epsg_index < 0) {
        const QString outside = epsg_combo->placeholderText();
        v.epsg = outside.isEmpty() ? std::string(AUTO_WORD) : utf8(outside);
    } else {
        // The number comes from the entry's data and not its label, so a label with a Korean name
        // after 5186 still gives "5186".
        const int code = epsg_combo->itemData(epsg_index).toInt();
        v.epsg = code == AUTO_EPSG ? std::string(AUTO_WORD) : std::to_string(code);
    }
    v.encoding = utf8(choice_value(dbf_combo));
    v.name_field = utf8(shown_name());
    v.name_field_auto = name_field_auto_;
    // Both buttons can be off after set_values() got a method it doesn't know; the method is then
    // reported as empty.
    if (centroid_radio->isChecked())
        v.center_method = "centroid";
    else if (inside_radio->isChecked())
        v.center_method = "inside";
    else
        v.center_method.clear();
    v.keep_intermediate = keep_check->isChecked();
    v.skip_null = skip_null_check->isChecked();
    v.margin = utf8(margin_entry->text());
    v.min_zoom = utf8(choice_value(min_zoom_combo));
    v.engine = utf8(choice_value(engine_combo));
    // The form keeps only whether one map is wanted: a ticked box gives ONE_MAP_NAME, whatever
    // name set_values() received.
    v.one_map = one_map_check->isChecked() ? std::string(ONE_MAP_NAME) : std::string();
    // This has no control on the form; it is only carried along so that edit() doesn't lose it.
    v.map_memory_mb = map_memory_mb_;
    return v;
}

void SettingsForm::set_values(const RawRunInput& v) {
    // Compared with the new values so that an unchanged control is left alone: writing a text
    // field again would move its cursor and drop its undo history.
    const RawRunInput was = values();
    // The earlier state is put back at the end instead of false, because a listener may call
    // set_values() again from a signal raised here, and the outer call must stay muted after that.
    const bool outer = setting_;
    setting_ = true;
    if (v.batch_mode != was.batch_mode) (v.batch_mode ? batch_radio : single_radio)->setChecked(true);
    if (v.include_subfolders != was.include_subfolders)
        subfolders_check->setChecked(v.include_subfolders);
    // Only empty against not empty counts, so a different map name alone doesn't touch the box.
    // The engine isn't adjusted to the tick either, as setting_ mutes that handler and the engine
    // is written from its own value below.
    if (v.one_map.empty() != was.one_map.empty()) one_map_check->setChecked(!v.one_map.empty());
    if (v.folder != was.folder) folder_entry->setText(qtext(v.folder));
    if (v.shp_path != was.shp_path) file_entry->setText(qtext(v.shp_path));
    if (v.epsg != was.epsg) show_epsg(v.epsg);
    if (v.encoding != was.encoding) set_choice_value(dbf_combo, qtext(v.encoding));
    if (v.name_field != was.name_field) show_name(qtext(v.name_field));
    if (v.center_method != was.center_method) {
        // A value that names neither button leaves both off.
        center_group_->setExclusive(false);
        inside_radio->setChecked(v.center_method == "inside");
        centroid_radio->setChecked(v.center_method == "centroid");
        center_group_->setExclusive(true);
    }
    if (v.margin != was.margin) margin_entry->setText(qtext(v.margin));
    if (v.min_zoom != was.min_zoom) set_choice_value(min_zoom_combo, qtext(v.min_zoom));
    if (v.engine != was.engine) set_choice_value(engine_combo, qtext(v.engine));
    if (v.keep_intermediate != was.keep_intermediate) keep_check->setChecked(v.keep_intermediate);
    if (v.skip_null != was.skip_null) skip_null_check->setChecked(v.skip_null);
    // These two have no control to compare with or to update, so they are simply stored.
    name_field_auto_ = v.name_field_auto;
    map_memory_mb_ = v.map_memory_mb;
    setting_ = outer;
    refresh_mode();
}

// Reads everything, lets the caller alter its copy and writes it back; as set_values() skips equal
// values, only the controls of the altered fields change.
void SettingsForm::edit(const std::function<void(RawRunInput&)>& change) {
    RawRunInput v = values();
    change(v);
    set_values(v);
}

// The list shows each column with its first value; the setting is the bare
// column name, kept as the entry's data.
QString SettingsForm::shown_name() const {
    const int index = field_combo->currentIndex();
    if (index < 0) return field_combo->placeholderText();
    const QVariant name = field_combo->itemData(index);
    // An entry without data falls back to its visible text; those made by set_name_list() carry
    // the column name.
    return name.isValid() ? name.toString() : field_combo->itemText(index);
}

void SettingsForm::show_name(const QString& name) {
    // Searched by data, since the label shown may hold more than the name. A name that isn't found
    // goes to set_choice_text(), which tries the labels and then keeps it as the placeholder.
    const int index = name.isEmpty() ? -1 : field_combo->findData(name);
    if (index >= 0) {
        field_combo->setPlaceholderText(QString());
        field_combo->setCurrentIndex(index);
    } else {
        set_choice_text(field_combo, name);
    }
}

void SettingsForm::show_epsg(const std::string& text) {
    // The order matters: automatic is sorted out first, since epsg_code() returns nothing both for
    // it and for a text that is no code.
    if (names_auto(text)) {
        epsg_combo->setPlaceholderText(QString());
        epsg_combo->setCurrentIndex(0);
        return;
    }
    const std::optional<int> code = epsg_code(text);
    if (!code) {
        // No code: shown as it is, for the run to refuse.
        epsg_combo->setPlaceholderText(qtext(text));
        epsg_combo->setCurrentIndex(-1);
        return;
    }
    // A code the list does not offer (a file's own) joins it.
    int index = epsg_combo->findData(*code);
    if (index < 0) {
        // The entry stays in the list afterwards; as the search above comes first, showing the
        // same code again doesn't add it twice.
        epsg_combo->addItem(epsg_label(*code), *code);
        index = epsg_combo->count() - 1;
    }
    epsg_combo->setPlaceholderText(QString());
    epsg_combo->setCurrentIndex(index);
}

void SettingsForm::set_name_list(const QStringList& names, const QStringList& labels) {
    // Read before clear(), which drops the chosen entry and with it the name.
    const QString shown = shown_name();
    field_combo->clear();
    // Stops at the shorter list: three names with two labels give two entries, so no entry lacks
    // its label or its name.
    for (qsizetype i = 0; i < names.size() && i < labels.size(); ++i)
        field_combo->addItem(labels[i], names[i]);
    // Comes after the filling, because Qt may select the first entry added to an empty box. The
    // earlier name is chosen again if the new list has it, and otherwise stays visible as a value
    // from outside.
    show_name(shown);
}

// Gives the listed columns in the order shown; a name held only as the placeholder is not among
// them.
QStringList SettingsForm::column_names() const {
    QStringList names;
    for (int i = 0; i < field_combo->count(); ++i) names << field_combo->itemData(i).toString();
    return names;
}

}  // namespace tavro
