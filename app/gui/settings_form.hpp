// The window's settings form: the controls of a run's settings, from 처리
// 모드 down to 빈 도형 건너뛰기, given and taken as one value, the run's raw
// settings. What the window does when the user changes them (read the chosen
// file, redraw the preview, log an [AUTO] line) it learns by the signals.
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "app/core/run_settings.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavro {

// The EPSG codes offered, Korean national systems first.
inline constexpr std::array<int, 12> EPSG_CHOICES = {5179, 5185, 5186, 5187, 5188,  5181,
                                                     5173, 5174, 5175, 5176, 32652, 4326};

// What values() gives as the one map while 지도 1개로 is ticked: the name
// 실행's save dialog proposes, which asks where at every run.
inline constexpr const char* ONE_MAP_NAME = "merged.map";

class SettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // The settings as the controls show them, as typed: paths and the margin
    // untrimmed; epsg "auto" for 자동; one_map ONE_MAP_NAME while 지도 1개로
    // is ticked (whatever the mode), else empty. name_field_auto and
    // map_memory_mb, which no control shows, are those last set.
    RawRunInput values() const;
    // Shows `v` in the controls. Only the controls whose value changes are
    // touched; what the user's change would start (reading the chosen file,
    // the 지도 1개로 and MAP 작성 rule) does not happen: the value is taken as
    // it is. The mode's rows follow, the preview and the name list's labels
    // hear of it through their signals. A value that no entry offers shows
    // as it is and reads back the same (an EPSG code joins the list, named).
    void set_values(const RawRunInput& v);
    // values(), changed by `change`, set again.
    void edit(const std::function<void(RawRunInput&)>& change);

    // The name list: each column shown by its label (its first value), the
    // bare name as the item's data. The chosen name stays as it was.
    void set_name_list(const QStringList& names, const QStringList& labels);
    // The columns the name list offers now.
    QStringList column_names() const;

    // Places `column` at the right of every row (the maker's site and help).
    void add_side_column(QLayout* column);
    // The controls in reading order, row by row, for the window's Tab order.
    std::vector<QWidget*> tab_chain() const;

signals:
    // The user asked for a chooser with a 선택 button.
    void folder_pick_clicked();
    void file_pick_clicked();
    // A path's editing ended (Enter or leaving the field), or the user
    // switched the mode or 하위폴더 in 폴더 전체: the first file a run would
    // take is to be read again.
    void input_edited();
    // A setting the preview shows changed: a path, the mode, 하위폴더, the
    // EPSG, DBF or name choice, or 중심점.
    void preview_inputs_changed();
    // The DBF choice changed.
    void encoding_changed();
    // 지도 1개로 ticked chose 내장; Osmosis chosen unticked 지도 1개로.
    void native_chosen_for_one_map();
    void one_map_cleared_for_osmosis();

private:
    QLineEdit* folder_entry = nullptr;
    QPushButton* folder_btn = nullptr;
    QLineEdit* file_entry = nullptr;
    QPushButton* file_btn = nullptr;
    QComboBox* epsg_combo = nullptr;
    QComboBox* dbf_combo = nullptr;
    QComboBox* field_combo = nullptr;
    QRadioButton* batch_radio = nullptr;
    QRadioButton* single_radio = nullptr;
    QCheckBox* subfolders_check = nullptr;
    QCheckBox* one_map_check = nullptr;  // 폴더 전체: every file into one map
    QRadioButton* inside_radio = nullptr;
    QRadioButton* centroid_radio = nullptr;
    QLineEdit* margin_entry = nullptr;
    QComboBox* min_zoom_combo = nullptr;
    QComboBox* engine_combo = nullptr;
    QCheckBox* keep_check = nullptr;
    QCheckBox* skip_null_check = nullptr;
    QGridLayout* grid_ = nullptr;
    QButtonGroup* center_group_ = nullptr;
    // The settings no control shows, as last set.
    bool name_field_auto_ = false;
    std::string map_memory_mb_;
    bool setting_ = false;  // set_values is at work

    QWidget* build_mode_group();
    QComboBox* make_choice(int chars);
    QLayout* build_choice_row();
    QLayout* build_center_row();
    QLayout* build_margin_row();
    void name_widgets();
    void connect_controls();
    // Only the chosen mode's row can be edited; 하위폴더 and 지도 1개로 only
    // in 폴더 전체.
    void refresh_mode();
    QString shown_name() const;
    void show_name(const QString& name);
    void show_epsg(const std::string& text);
};

}  // namespace tavro
