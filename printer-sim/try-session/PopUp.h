// What both utilities' windows share for a person's hand: picking an item of a pop-up menu.
#pragma once

#include <QComboBox>
#include <string>

namespace qor::printersim {

// Picks the item with this text as a click would, so that the window hears of it; false when
// the pop-up has no such item.
inline bool pickInPopUp(QComboBox& popUp, const std::string& text) {
    const int index = popUp.findText(QString::fromStdString(text));
    if (index < 0) return false;
    popUp.setCurrentIndex(index);
    emit popUp.activated(index);
    return true;
}

}  // namespace qor::printersim
