/*
 * Builds rows and buttons with explicit margins and no default spacing, so the gaps in a row are
 * those the caller asks for.
 */
#include "app/gui/layout_parts.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

namespace tavro {

int chars_wide(const QWidget* w, int chars) {
    return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

QHBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(w);
    return box;
}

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

QPushButton* button(const QString& text, QWidget* parent, int min_chars) {
    auto* b = new QPushButton(text, parent);
    // Outside a QDialog a push button starts with this off, and Enter would not press it.
    b->setAutoDefault(true);
    // The larger width wins: with 7-pixel digits, 10 characters ask for 70, but a size hint of 90
    // stays 90.
    if (min_chars > 0)
        b->setMinimumWidth(std::max(b->sizeHint().width(), chars_wide(b, min_chars)));
    return b;
}

}  // namespace tavro
