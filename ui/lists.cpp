// The three lists, each narrowed by the boxes above it.
#include "ui/TForm1.h"

#include "data/lookups.h"
#include "platform/controls/TComboBox.h"
#include "ui/input_behaviour.h"

// The lookup has opened its query: only then is the box cleared; then one entry per row, sorted
// into the list together. Rows read before a failure are listed, as if each had been added as
// it was read.
void TForm1::refill(vcl::TComboBox& box, reference::ReadNames read)
{
    box.clearBox();
    box.addAllSorted(std::move(read.names), std::move(read.positions));
    if (read.failure)
        std::rethrow_exception(read.failure);
}

// The roads of the district in the district box, of the city in the city box.
void TForm1::refillRoads() { refill(*CB_Address, reference::lookUpRoads(Qy3, CB_city->text(), CB_Block->text())); }

void TForm1::FormShow(QObject*)
{
    refill(*CB_city, reference::lookUpCities(Qy1));
    CB_city->setFocus(Qt::OtherFocusReason);
    // The window is not active yet, so Qt delivers no focus event until it is.
    input_->boxEntered(CB_city);
}

void TForm1::CB_cityChange(QObject*)
{
    refill(*CB_Block, reference::lookUpDistricts(Qy2, CB_city->text()));
    refillRoads();
    writeAddressLine();
}

void TForm1::CB_BlockChange(QObject*)
{
    refillRoads();
    writeAddressLine();
}
