// The small pieces the window's rows are built from, shared by the window
// and its settings form so that both keep the same spacing and sizes.
#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace tavro {

// Width of `chars` digits in the widget's font.
int chars_wide(const QWidget* w, int chars);

// One widget with space around it, for a grid cell or a row.
QHBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom);

// A row packed from the left, `top` pixels below what stands above it.
QHBoxLayout* row_layout(int top);

void add_with_space(QHBoxLayout* row, QWidget* w, int left, int right);

// A button that Enter presses when it has the focus, as Space does; at least
// `min_chars` digits wide when given.
QPushButton* button(const QString& text, QWidget* parent, int min_chars = 0);

}  // namespace tavro
