// The order of the combo lists, on bare combo boxes: one entry at a time or all at once.
#include "platform/controls/TComboBox.h"
#include "support/case_names.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;

using testsupport::s;

struct OrderCase {
    const char* name;
    std::vector<const char*> added;
    std::vector<const char*> listed;
};

class ListBoxes : public ::testing::Test {
protected:
    static QStringList texts(const std::vector<const char*>& utf8)
    {
        QStringList list;
        for (const char* text : utf8)
            list << s(text);
        return list;
    }
    static QStringList entries(const vcl::TComboBox& box)
    {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items;
    }

    vcl::TComboBox oneByOne;
    vcl::TComboBox together;
};

class ListOrderTest : public ListBoxes, public ::testing::WithParamInterface<OrderCase> {};

// One entry at a time or all at once, the list reads the same, with no entry chosen.
TEST_P(ListOrderTest, EntriesTakeTheirSortedPlace)
{
    oneByOne.clearBox();
    together.clearBox();
    for (const QString& entry : texts(GetParam().added))
        oneByOne.addSorted(entry);
    together.addAllSorted(texts(GetParam().added));
    EXPECT_EQ(entries(oneByOne), texts(GetParam().listed));
    EXPECT_EQ(entries(together), texts(GetParam().listed));
    for (const vcl::TComboBox* box : {&oneByOne, &together}) {
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_TRUE(box->text().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ListOrderTest,
    ::testing::Values(OrderCase{"LatinBeforeHan", {"臺北市", "abTown", "AbCity"}, {"AbCity", "abTown", "臺北市"}},
                      OrderCase{"LetterCaseIgnored", {"b2", "AB2", "ab1", "B1"}, {"ab1", "AB2", "B1", "b2"}},
                      OrderCase{"EqualEntriesKeptInTheOrderAdded",
                                {"重複路", "ab", "重複路", "AB"},
                                {"ab", "AB", "重複路", "重複路"}},
                      OrderCase{"HanByStrokeCount",
                                {"光復路", "中山路", "八德路", "民生路", "三元街"},
                                {"八德路", "三元街", "中山路", "民生路", "光復路"}},
                      OrderCase{"DigitsFirst", {"中山路", "Zhongshan", "1st"}, {"1st", "Zhongshan", "中山路"}}),
    [](const ::testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.name); });

TEST_F(ListOrderTest, AllAtOnceFailsLikeOneAtATimeWhenTheListIsFull)
{
    const QStringList added = texts({"e", "d", "c", "b", "a"});
    oneByOne.clearBox();
    oneByOne.setCapacity(3);
    together.clearBox();
    together.setCapacity(3);
    EXPECT_THROW(for (const QString& entry : added) oneByOne.addSorted(entry), std::runtime_error);
    EXPECT_THROW(together.addAllSorted(added), std::runtime_error);
    EXPECT_EQ(entries(together), texts({"c", "d", "e"}));
    EXPECT_EQ(entries(together), entries(oneByOne));
}

// Each entry's place in its table's list order, where the copy keeps one: the places decide,
// not the texts, and a list with a place missing is ordered by its texts.
struct PositionCase {
    const char* name;
    std::vector<const char*> added;
    std::vector<qint64> positions;
    std::vector<const char*> listed;
};

class ListPositionTest : public ListBoxes, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ListPositionTest, EntriesTakeThePlaceOfTheirRow)
{
    const PositionCase& c = GetParam();
    together.clearBox();
    together.addAllSorted(texts(c.added), c.positions);
    EXPECT_EQ(entries(together), texts(c.listed));
    EXPECT_EQ(together.currentIndex(), -1);
    EXPECT_TRUE(together.text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, ListPositionTest,
    ::testing::Values(
        // In the order of their places already: listed as they come, without a comparison.
        PositionCase{"InOrderAsRead", {"臺北市", "abTown"}, {3, 7}, {"臺北市", "abTown"}},
        PositionCase{"PlacesDecide", {"三元街", "八德路", "中山路"}, {20, 4, 31}, {"八德路", "三元街", "中山路"}},
        PositionCase{
            "APlaceMissingOrdersByText", {"臺北市", "abTown", "AbCity"}, {1, -1, 2}, {"AbCity", "abTown", "臺北市"}},
        PositionCase{"NoPlacesOrderByText", {"b2", "AB2", "ab1"}, {}, {"ab1", "AB2", "b2"}}),
    [](const ::testing::TestParamInfo<PositionCase>& param) { return std::string(param.param.name); });

TEST_F(ListBoxes, WithPlacesAFullListKeepsTheFirstEntriesRead)
{
    together.clearBox();
    together.setCapacity(2);
    EXPECT_THROW(together.addAllSorted(texts({"c", "a", "b"}), {3, 1, 2}), std::runtime_error);
    EXPECT_EQ(entries(together), texts({"a", "c"}));
}

// The empty row an empty list opens with is neither an entry nor left behind.
TEST_F(ListBoxes, AnEmptyListOpensWithOneRowThatGoesWithIt)
{
    together.clearBox();
    together.showPopup();
    EXPECT_EQ(together.count(), 1);
    EXPECT_FALSE(together.model()->flags(together.model()->index(0, 0)) & Qt::ItemIsEnabled);
    together.hidePopup();
    EXPECT_EQ(together.count(), 0);
    together.addAllSorted(texts({"b", "a"}), {2, 1});
    EXPECT_EQ(entries(together), texts({"a", "b"}));
}

} // namespace
