/*
 * Checks the row wrapping, item access, size reporting and default spacing of FlowLayout on pages
 * that are never shown. The wrapping cases run through one parameterized test, which asks for the
 * height first and then calls setGeometry directly, so no event loop is needed. Each page is the
 * parent of its widgets and is declared first, so it destroys them when the test ends.
 */
#include "FlowLayout.h"

#include "app/core/CoreTestEnvironment.h"

#include <QWidget>

#include <ostream>
#include <vector>

namespace {

struct FlowCase {
    int margin;
    int width; // of the rectangle given to the layout
    // Expected top-left corners in the order of adding; the test indexes this once per item, so it
    // needs three entries.
    std::vector<QPoint> positions;
    int height; // heightForWidth(width)
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlowCase.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << "margin " << c.margin << ", width " << c.width; }

class FlowLayoutWrap : public ::testing::TestWithParam<FlowCase> {};

} // namespace

// Three items 100 wide, spacing 6.
TEST_P(FlowLayoutWrap, PlacesItemsInRows)
{
    const FlowCase& c = GetParam();
    QWidget page;
    auto* flow = new FlowLayout(c.margin, 6, 6);
    page.setLayout(flow);
    std::vector<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(new QWidget(&page));
        items.back()->setFixedSize(100, 30);
        flow->addWidget(items.back());
    }
    EXPECT_EQ(flow->heightForWidth(c.width), c.height);
    EXPECT_EQ(items[0]->pos(), QPoint(0, 0)) << "heightForWidth moves nothing";

    flow->setGeometry(QRect(0, 0, c.width, 200));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->geometry(), QRect(c.positions[i], QSize(100, 30))) << "item " << i;
}

// At width 250 the third item would span 212 to 312, so it wraps to y = 30 + 6 = 36 and the height
// is 36 + 30 = 66. Width 90 is less than one item, yet each still gets a row: 3 * 30 + 2 * 6 =
// 102.
INSTANTIATE_TEST_SUITE_P(
    Widths, FlowLayoutWrap,
    ::testing::Values(FlowCase{0, 250, {{0, 0}, {106, 0}, {0, 36}}, 66},
                      FlowCase{0, 400, {{0, 0}, {106, 0}, {212, 0}}, 30},
                      FlowCase{0, 90, {{0, 0}, {0, 36}, {0, 72}}, 102},
                      // an inner width of 250 inside margins of 5
                      FlowCase{5, 260, {{5, 5}, {111, 5}, {5, 41}}, 76}));

TEST(FlowLayout, ItemAccessOutsideTheRangeGivesNull)
{
    QWidget page;
    auto* flow = new FlowLayout(0, 6, 6);
    page.setLayout(flow);
    auto* item = new QWidget(&page);
    flow->addWidget(item);
    EXPECT_EQ(flow->count(), 1);
    EXPECT_EQ(flow->itemAt(-1), nullptr);
    EXPECT_EQ(flow->itemAt(1), nullptr);
    EXPECT_EQ(flow->takeAt(1), nullptr);
    EXPECT_EQ(flow->itemAt(0)->widget(), item);
    // takeAt hands the layout item to the caller, who must delete it; the widget still belongs to
    // the page.
    delete flow->takeAt(0);
    EXPECT_EQ(flow->count(), 0);
    EXPECT_EQ(flow->itemAt(0), nullptr);
}

TEST(FlowLayout, SizesAndDirections)
{
    QWidget page;
    auto* flow = new FlowLayout(4, 6, 6);
    page.setLayout(flow);
    // The largest width and height come from different items: 100 + 2 * 4 = 108 and 50 + 2 * 4 =
    // 58.
    for (const QSize& size : {QSize(100, 30), QSize(60, 50)}) {
        auto* item = new QWidget(&page);
        item->setFixedSize(size);
        flow->addWidget(item);
    }
    EXPECT_EQ(flow->minimumSize(), QSize(108, 58)) << "the largest minimum plus the margins";
    EXPECT_EQ(flow->sizeHint(), flow->minimumSize());
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->expandingDirections(), Qt::Orientations());
}

TEST(FlowLayout, NegativeSpacingsTakeTheStyles)
{
    QWidget page;
    auto* flow = new FlowLayout(-1, -1, -1);
    page.setLayout(flow);
    // Expected values are read from the page's own style, since they differ between platforms.
    EXPECT_EQ(flow->horizontalSpacing(), page.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &page));
    EXPECT_EQ(flow->contentsMargins().left(), page.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &page));
}
