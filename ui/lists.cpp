// The three lists, each narrowed by the boxes above it.
#include "ui/TForm1.h"

#include "data/lookups.h"
#include "platform/controls/TComboBox.h"

// Only an open that succeeded clears the box; then one entry per row, sorted into the list
// together. Rows read before a failure are listed, as if each had been added as it was read.
void TForm1::refill(db::TQuery& query, const reference::Lookup& lookup, const QStringList& parameters, vcl::TComboBox& box)
{
    reference::openLookup(query, lookup, parameters);
    box.clearBox();
    reference::ReadNames read = reference::readShownNames(query, lookup);
    box.addAllSorted(std::move(read.names), std::move(read.positions));
    if (read.failure)
        std::rethrow_exception(read.failure);
}

// The roads of the district in the district box, of the city in the city box.
void TForm1::refillRoads()
{
    refill(Qy3, reference::kRoads, reference::roadParameters(CB_city->text(), CB_Block->text()), *CB_Address);
}

void TForm1::FormShow(QObject*)
{
    refill(Qy1, reference::kCities, {}, *CB_city);
    CB_city->setFocus(Qt::OtherFocusReason);
    // The window is not active yet, so Qt delivers no focus event until it is.
    focusEntered(CB_city);
}

void TForm1::CB_cityChange(QObject*)
{
    refill(Qy2, reference::kDistricts, reference::districtParameters(CB_city->text()), *CB_Block);
    refillRoads();
    writeAddressLine();
}

void TForm1::CB_BlockChange(QObject*)
{
    refillRoads();
    writeAddressLine();
}
