#include <gtest/gtest.h>

#include <QLineEdit>

#include "UiTestSupport.h"
#include "controls/CommonViewCell.h"
#include "controls/VerticallyAlignedTextFieldCell.h"

using ui::Rect;

TEST(VerticallyAlignedCells, DrawTextInACentredBand22PointsHigh) {
    struct Case {
        Rect bounds;
        Rect band;  // what the base cell is asked for
    };
    const Case cases[] = {
        {Rect(0, 0, 200, 22), Rect(0, 0, 200, 22)},
        {Rect(0, 0, 200, 40), Rect(0, 9, 200, 22)},
        {Rect(0, 0, 120, 10), Rect(0, -6, 120, 22)},  // not clamped
        {Rect(5, 7, 200, 30), Rect(0, 4, 200, 22)},   // the origin plays no part
        {Rect(0, 0, 100, 23), Rect(0, 0.5, 100, 22)},
    };
    controls::VerticallyAlignedTextFieldCell plain;
    controls::VerticallyAlignedSecureTextFieldCell secure;
    controls::VerticallyAlignedTextFieldCell bezeled;
    bezeled.setBezeled(true);
    for (const auto& c : cases) {
        EXPECT_EQ(plain.drawingRectForBounds(c.bounds), c.band);
        EXPECT_EQ(secure.drawingRectForBounds(c.bounds), c.band);
        // The base cell's insets apply to the band.
        EXPECT_EQ(bezeled.drawingRectForBounds(c.bounds), c.band.insetBy(2, 2));
    }
}

TEST(VerticallyAlignedCells, TextFieldsPlaceTheirEditorInTheBand) {
    uitest::app();
    ui::SecureTextField field(Rect(0, 0, 200, 40), std::make_unique<controls::VerticallyAlignedSecureTextFieldCell>());
    field.setBezeled(false);
    field.layout();
    ASSERT_NE(field.editor(), nullptr);
    EXPECT_EQ(field.editor()->geometry(), QRect(0, 9, 200, 22));
}

TEST(CommonViewCell, OutletsStartEmptyAndAreWeak) {
    uitest::app();
    controls::CommonViewCell cell(Rect(0, 0, 300, 44));
    EXPECT_EQ(cell.titleNSTextField(), nullptr);
    EXPECT_EQ(cell.detailNSTextField(), nullptr);
    EXPECT_EQ(cell.iconNSImageView(), nullptr);

    auto* title = ui::TextField::labelWithString("Server");
    auto* icon = new ui::ImageView(Rect(0, 0, 20, 20));
    cell.addSubview(title);
    cell.addSubview(icon);
    cell.setTitleNSTextField(title);
    cell.setIconNSImageView(icon);
    EXPECT_EQ(cell.titleNSTextField(), title);
    EXPECT_EQ(cell.iconNSImageView(), icon);
    delete title;  // the cell's tree owns the controls; the outlet does not keep them
    EXPECT_EQ(cell.titleNSTextField(), nullptr);
    EXPECT_EQ(cell.iconNSImageView(), icon);
}
