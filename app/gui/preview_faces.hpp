// The preview's two faces: the shapefile as it will be split (PreviewPanel)
// and a .map as a phone will draw it (MapViewPanel), one switch between
// them. The map face holds the map a run wrote, or one the user opened.
#pragma once

#include <QWidget>

#include "conversion/common.hpp"

class QPushButton;
class QStackedWidget;

namespace tavro {

class MapViewPanel;
class PreviewPanel;

class PreviewFaces : public QWidget {
    Q_OBJECT

public:
    explicit PreviewFaces(QWidget* parent = nullptr);

    PreviewPanel* shapefile() const { return shapefile_; }
    MapViewPanel* map_view() const { return map_view_; }
    // The one control: checked shows the map, unchecked the shapefile.
    QPushButton* map_switch() const { return switch_; }
    bool showing_map() const;

    // Opens `map` in the map face and shows it; false (the face shows why)
    // when it cannot be read.
    bool show_map(const fs::path& map);
    // Opens `map` in the map face without leaving the shapefile: the switch
    // then shows it.
    bool hold_map(const fs::path& map);
    void show_shapefile();

signals:
    // The user asks for another theme for the map shown.
    void theme_wanted();

private:
    void show_face(bool map);

    PreviewPanel* shapefile_;
    MapViewPanel* map_view_;
    QStackedWidget* stack_;
    QPushButton* switch_;
    QPushButton* theme_;
};

}  // namespace tavro
