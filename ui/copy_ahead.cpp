#include "ui/copy_ahead.h"

#include "data/lookups.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/db/database_error.h"
#include "ui/TForm1.h"
#include "ui/first_pick_warmup.h"
#include "ui/wait_pointer.h"

#include <QAbstractItemView>

#include <algorithm>

namespace ui {

namespace {

// The fonts a city's pick shows and lays out names in: those of the city and district boxes,
// their lists and the address line.
std::vector<QFont> namesFonts(const TForm1& form)
{
    std::vector<QFont> fonts;
    const std::initializer_list<const QWidget*> shownIn{form.CB_city, form.CB_Block, form.CB_city->view(),
                                                        form.CB_Block->view(), form.Ed6};
    for (const QWidget* shown : shownIn)
        if (std::find(fonts.begin(), fonts.end(), shown->font()) == fonts.end())
            fonts.push_back(shown->font());
    return fonts;
}

// The warm-up's reading is no wait of the user's: it shows no wait pointer.
QStringList readEveryNameQuietly(TForm1& form, WaitPointer& waitPointer, const reference::Lookup& lookup, qint64& after,
                                 int count)
{
    if (form.closing() || !form.DB1.isConnected())
        throw db::EDatabaseError(QStringLiteral("the window is closing"));
    waitPointer.ignoreEngineWork();
    struct FollowAgain {
        TForm1& form;
        WaitPointer& waitPointer;
        ~FollowAgain()
        {
            if (!form.closing())
                waitPointer.followEngineWork();
        }
    } followAgain{form, waitPointer};
    return reference::readEveryName(form.DB1.databaseName(), lookup, after, count);
}

// The names a city's pick shows or lays out, the cities and then the districts, once their copies
// are in (before the roads', the largest).
FirstPickWarmup::Sources namesSources(TForm1& form, WaitPointer& waitPointer)
{
    FirstPickWarmup::Sources sources;
    sources.ready = [&form] {
        return !form.closing() && form.DB1.isConnected() && form.DB1.hasCopy(reference::kCityTable)
            && form.DB1.hasCopy(QStringLiteral("block"));
    };
    for (const reference::Lookup* every : {&reference::kEveryCity, &reference::kEveryDistrict})
        sources.lists.push_back([&form, &waitPointer, every](qint64& after, int count) {
            return readEveryNameQuietly(form, waitPointer, *every, after, count);
        });
    return sources;
}

} // namespace

std::unique_ptr<FirstPickWarmup> copyLookupTablesAhead(TForm1& form, WaitPointer& waitPointer)
{
    if (!form.DB1.isConnected())
        return nullptr;
    form.DB1.copyAhead(reference::kLookupTables);
    auto warmup = std::make_unique<FirstPickWarmup>(form, namesFonts(form), namesSources(form, waitPointer));
    warmup->start();
    return warmup;
}

} // namespace ui
