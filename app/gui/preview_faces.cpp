/*
 * Stacks the shapefile panel and the map panel and shows one of them at a time under a small
 * button bar. A click on the switch and the calls that show a face all end in show_face(), which
 * keeps the switch, its label, the theme button and the stack in step. The switch starts disabled
 * and hold_map() enables it, so the map face can't be reached by hand before a map was given to
 * it.
 */
#include "app/gui/preview_faces.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/gui/map_view_panel.hpp"
#include "app/gui/preview_panel.hpp"

namespace tavro {

PreviewFaces::PreviewFaces(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    switch_ = new QPushButton(QStringLiteral("MAP 보기"), this);
    switch_->setObjectName(QStringLiteral("map_switch"));
    switch_->setCheckable(true);
    switch_->setEnabled(false);
    switch_->setToolTip(QStringLiteral("SHP 미리보기와 MAP 파일의 지도 사이를 바꿉니다"));
    theme_ = new QPushButton(QStringLiteral("테마…"), this);
    theme_->setObjectName(QStringLiteral("map_theme"));
    theme_->setToolTip(QStringLiteral("지도를 그릴 렌더 테마(XML) 파일을 고릅니다"));
    theme_->setVisible(false);
    bar->addWidget(switch_);
    bar->addWidget(theme_);
    bar->addStretch(1);
    column->addLayout(bar);
    stack_ = new QStackedWidget(this);
    shapefile_ = new PreviewPanel(stack_);
    map_view_ = new MapViewPanel(stack_);
    stack_->addWidget(shapefile_);
    stack_->addWidget(map_view_);
    column->addWidget(stack_, 1);
    connect(switch_, &QPushButton::toggled, this, [this](bool on) { show_face(on); });
    connect(theme_, &QPushButton::clicked, this, &PreviewFaces::theme_wanted);
}

bool PreviewFaces::showing_map() const { return stack_->currentWidget() == map_view_; }

bool PreviewFaces::hold_map(const fs::path& map) {
    const bool ok = map_view_->open_map(map);
    // Enabled even when the map could not be opened: the map face is where the user reads why.
    switch_->setEnabled(true);
    return ok;
}

bool PreviewFaces::show_map(const fs::path& map) {
    const bool ok = hold_map(map);
    show_face(true);
    return ok;
}

void PreviewFaces::show_shapefile() { show_face(false); }

void PreviewFaces::show_face(bool map) {
    {
        // setChecked() emits toggled, which is wired to show_face(); the blocker keeps a call from
        // code from running it a second time.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(map);
    }
    switch_->setText(map ? QStringLiteral("SHP 보기") : QStringLiteral("MAP 보기"));
    theme_->setVisible(map);
    stack_->setCurrentWidget(map ? static_cast<QWidget*>(map_view_) : shapefile_);
}

}  // namespace tavro
