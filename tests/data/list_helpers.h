#pragma once
// Reading and picking the window's lists, as the lookup tests do.
#include "platform/controls/TComboBox.h"
#include "support/sample_data.h"

#include <QAbstractItemView>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace listhelpers {

using testsupport::s;

// The entries of a list, in list order.
inline QStringList entries(const vcl::TComboBox& box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list << box.itemText(i);
    return list;
}

// Picks an entry from the open list with the mouse, as a user does.
inline void pick(vcl::TComboBox& box, const QString& entry)
{
    const int index = box.findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    box.setFocus();
    box.showPopup();
    QAbstractItemView* view = box.view();
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    ASSERT_EQ(box.text(), entry);
}

} // namespace listhelpers
