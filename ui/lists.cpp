// The three lists, each narrowed by the boxes above it.
#include "ui/TForm1.h"

#include "data/lookups.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "ui/first_pick_warmup.h"

#include <QAbstractItemView>

#include <algorithm>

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

// Once the window has been painted, the lookups' tables are copied ahead, so that the first
// pick finds them ready. Nothing is reported here: a table that fails is reported at its use.
void TForm1::copyLookupTablesAhead()
{
    if (!DB1.Connected())
        return;
    DB1.copyAhead(reference::kLookupTables);
    warmUpFirstPick();
}

// Once the copies are in, the names' glyphs are prepared in the fonts of the boxes and lists
// that show them, the cities first, then the districts and the roads.
void TForm1::warmUpFirstPick()
{
    std::vector<QFont> fonts;
    const std::initializer_list<const QWidget*> shownIn{CB_city,          CB_Block,          CB_Address, CB_city->view(),
                                                       CB_Block->view(), CB_Address->view(), Ed6};
    for (const QWidget* shown : shownIn)
        if (std::find(fonts.begin(), fonts.end(), shown->font()) == fonts.end())
            fonts.push_back(shown->font());
    FirstPickWarmup::Sources sources;
    sources.ready = [this] {
        return !closing_ && DB1.Connected()
            && std::all_of(reference::kLookupTables.begin(), reference::kLookupTables.end(),
                           [this](const QString& table) { return DB1.hasCopy(table); });
    };
    for (const reference::Lookup* every : {&reference::kEveryCity, &reference::kEveryDistrict, &reference::kEveryRoad})
        sources.lists.push_back([this, every](qint64& after, int count) { return readEveryNameQuietly(*every, after, count); });
    warmup_ = std::make_unique<FirstPickWarmup>(*this, std::move(fonts), std::move(sources));
    warmup_->start();
}

// The warm-up's reading is no wait of the user's: it shows no wait pointer.
QStringList TForm1::readEveryNameQuietly(const reference::Lookup& lookup, qint64& after, int count)
{
    if (closing_ || !DB1.Connected())
        throw db::EDatabaseError(QStringLiteral("the window is closing"));
    db::Engine::setBusyReporter({});
    struct RestoreReporter {
        TForm1& form;
        ~RestoreReporter()
        {
            if (!form.closing_)
                form.reportBusyAsWaitPointer();
        }
    } restore{*this};
    return reference::readEveryName(DB1.DatabaseName(), lookup, after, count);
}
