#pragma once
// The entry window's 24 widgets bare: the same plain Qt widgets (four panels, nine labels,
// seven line edits, three editable combo boxes, a button) at the entry window's places, with
// its fonts (細明體, which stands for AR PL UMing TW), in a window of its size and place.
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

namespace probe {

struct BareWindow {
    BareWindow(); // builds the widgets; the window is not shown

    QWidget window;
    QComboBox* city = nullptr;
    QComboBox* district = nullptr;
    QLineEdit* village = nullptr;
    QComboBox* road = nullptr;
    std::array<QLineEdit*, 4> numbers{}; // lane, alley, number, floor
    std::array<QLabel*, 5> units{}; // 巷 弄 號 樓 之
    QLineEdit* subNumber = nullptr;
    QLineEdit* line = nullptr;
};

} // namespace probe
