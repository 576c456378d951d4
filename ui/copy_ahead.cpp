#include "ui/copy_ahead.h"

#include "data/reference_tables.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "ui/TForm1.h"
#include "ui/first_pick_warmup.h"

#include <QAbstractItemView>

#include <algorithm>

namespace ui {

namespace {

// The fonts a city's pick draws its name in: those of the city box, its list and the address
// line.
std::vector<QFont> cityNameFonts(const TForm1& form)
{
    std::vector<QFont> fonts;
    const std::initializer_list<const QWidget*> shownIn{form.CB_city, form.CB_city->view(), form.Ed6};
    for (const QWidget* shown : shownIn)
        if (std::find(fonts.begin(), fonts.end(), shown->font()) == fonts.end())
            fonts.push_back(shown->font());
    return fonts;
}

// The cities are listed before the first paint: the names are the list's own.
QStringList cityNames(const TForm1& form)
{
    QStringList names;
    names.reserve(form.CB_city->count());
    for (int row = 0; row < form.CB_city->count(); ++row)
        names << form.CB_city->itemText(row);
    return names;
}

} // namespace

std::unique_ptr<FirstPickWarmup> copyLookupTablesAhead(TForm1& form)
{
    if (!form.DB1.isConnected())
        return nullptr;
    form.DB1.copyAhead(reference::kLookupTables);
    auto warmup = std::make_unique<FirstPickWarmup>(form, cityNameFonts(form), cityNames(form));
    warmup->start();
    return warmup;
}

} // namespace ui
