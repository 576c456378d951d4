// The three lists, each narrowed by the boxes above it.
#include "ui/TForm1.h"

#include "data/reference_tables.h"
#include "platform/codepage.h"

#include <QApplication>

// Close, set the statement, open; only an open that succeeded clears the box; then one entry
// per row, sorted into the list together. Rows read before a failure are listed, as if each
// had been added as it was read.
void TForm1::refill(db::TQuery& query, const QString& statement, const QStringList& params, vcl::TComboBox& box, int shownField)
{
    query.Close();
    query.setSQL(statement);
    query.setParams(params);
    query.Open();
    box.clearBox();
    const db::TStringField& shown = *query.Fields().at(static_cast<size_t>(shownField));
    QStringList entries;
    try {
        for (query.First(); !query.Eof(); query.Next())
            entries << shown.AsString();
    } catch (...) {
        box.addAllSorted(std::move(entries));
        throw;
    }
    box.addAllSorted(std::move(entries));
}

// The roads of the district in the district box, of the city in the city box.
void TForm1::refillRoads()
{
    const QString city = cp950::trimmed(CB_city->text());
    refill(Qy3, reference::kRoadStatement, {city, cp950::trimmed(CB_Block->text()), city}, *CB_Address,
           reference::kRoadNameField);
}

void TForm1::FormShow(QObject*)
{
    refill(Qy1, reference::kCityStatement, {}, *CB_city, reference::kCityNameField);
    CB_city->setFocus(Qt::OtherFocusReason);
    // The window is not active yet, so Qt delivers no focus event until it is.
    focusEntered(CB_city);
}

void TForm1::CB_cityChange(QObject*)
{
    const QString city = cp950::trimmed(CB_city->text());
    refill(Qy2, reference::kDistrictStatement, {city}, *CB_Block, reference::kDistrictNameField);
    refillRoads();
    writeAddressLine();
}

void TForm1::CB_BlockChange(QObject*)
{
    refillRoads();
    writeAddressLine();
}

// Once the window has been painted, the lookups' tables are copied ahead, so that the first
// pick finds them ready. Nothing is reported here: a table that fails is reported at its use.
void TForm1::copyLookupTablesAhead()
{
    if (DB1.Connected())
        DB1.copyAhead(reference::kLookupTables);
}

void TForm1::databaseBusy()
{
    if (!waitPointer_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitPointer_ = true;
    }
    sinceBusy_.restart();
    if (!waitTimer_.isActive())
        waitTimer_.start();
}

void TForm1::waitTimerTick()
{
    if (sinceBusy_.elapsed() <= 50)
        return;
    waitTimer_.stop();
    QApplication::restoreOverrideCursor();
    waitPointer_ = false;
}
