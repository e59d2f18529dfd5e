/*
 * Checks TextField and its cell. The cell's drawingRectForBounds decides where text and the editor
 * go, with bezel or border insetting it 2 points per side. Secure fields edit in password echo
 * mode and labels have no editor. A label cut short shows a trailing ellipsis and its full text as
 * an escaped tooltip.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QTextDocument>

#include "UiTestSupport.h"
#include "ui/TextField.h"

using ui::Rect;

namespace {
// Puts the text in the top 10 points, to see that the field follows its cell.
class TopBandCell : public ui::TextFieldCell {
public:
    // Rect coordinates run bottom-up, so y = height - 10 is the top band.
    Rect drawingRectForBounds(const Rect& bounds) const override { return {0, bounds.height() - 10, bounds.width(), 10}; }
};
}  // namespace

TEST(TextField, BezelInsetsTheDrawingRectangleAndLabelsHaveNone) {
    ui::TextFieldCell cell;
    EXPECT_EQ(cell.drawingRectForBounds(Rect(0, 0, 100, 30)), Rect(0, 0, 100, 30));
    cell.setBezeled(true);
    // Two points off each edge: 100 by 30 becomes origin (2, 2), size 96 by 26.
    EXPECT_EQ(cell.drawingRectForBounds(Rect(0, 0, 100, 30)), Rect(2, 2, 96, 26));
    cell.setBezeled(false);
    cell.setBordered(true);
    EXPECT_EQ(cell.drawingRectForBounds(Rect(0, 0, 100, 30)), Rect(2, 2, 96, 26));
}

TEST(TextField, TheEditorSitsInTheCellsDrawingRectangle) {
    uitest::app();
    ui::TextField field(Rect(0, 0, 120, 40), std::make_unique<TopBandCell>());
    ASSERT_NE(field.editor(), nullptr);
    field.layout();
    // The band at y 30 from the bottom of the 40-high field maps to the editor's top-down y of 40
    // - 30 - 10 = 0.
    EXPECT_EQ(field.editor()->geometry(), QRect(0, 0, 120, 10));
}

TEST(TextField, SecureFieldsHideTextAndLabelsHaveNoEditor) {
    uitest::app();
    ui::SecureTextField secret(Rect(0, 0, 200, 24));
    ASSERT_NE(secret.editor(), nullptr);
    EXPECT_EQ(secret.editor()->echoMode(), QLineEdit::Password);
    EXPECT_NE(dynamic_cast<ui::SecureTextFieldCell*>(&secret.cell()), nullptr);
    // A quote and a space survive the round trip, and text set straight on the editor reads back
    // through stringValue.
    secret.setStringValue("p\"a ss");
    EXPECT_EQ(secret.stringValue(), "p\"a ss");
    secret.editor()->setText("typed");
    EXPECT_EQ(secret.stringValue(), "typed");

    ui::TextField plain(Rect(0, 0, 200, 24));
    EXPECT_EQ(plain.editor()->echoMode(), QLineEdit::Normal);

    std::unique_ptr<ui::TextField> label(ui::TextField::labelWithString("Connect Now"));
    // labelWithString gives a non-editable field with no editor, owned here by the unique_ptr.
    EXPECT_EQ(label->editor(), nullptr);
    EXPECT_FALSE(label->isEditable());
    EXPECT_EQ(label->stringValue(), "Connect Now");
}

// A label too narrow for its text ends with "…" where it is cut, never mid-glyph, and shows the
// whole text, as plain text, in its tooltip; one that fits has no tooltip.
TEST(TextField, ALabelCutShortEndsWithAnEllipsisAndShowsItsWholeTextAsATooltip) {
    uitest::app();
    struct Case {
        std::string text;
        double width;
        bool cut;
    };
    const Case cases[] = {
        {"São Paulo — Extremadura Norte", 120, true},
        {"São Paulo — Extremadura Norte", 400, false},
        {"<b>bold</b> <img src=\"/nonexistent.png\">", 60, true},
        {"Tokyo", 120, false},
    };
    for (const auto& c : cases) {
        auto* label = ui::TextField::labelWithString(c.text, Rect(0, 0, c.width, 20));
        const QString shown = QString::fromStdString(label->displayedText());
        if (!c.cut) {
            EXPECT_EQ(label->displayedText(), c.text);
            EXPECT_TRUE(label->toolTip().isEmpty()) << c.text;
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without the ellipsis, the shown text must be a prefix of the full text, and its
            // measured width in the label's font must fit the frame width.
            EXPECT_TRUE(QString::fromStdString(c.text).startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_LE(QFontMetricsF(label->font().toQFont()).horizontalAdvance(shown), c.width);
            QTextDocument tip;
            // The tooltip parsed as HTML and turned back to plain text must equal the original, so
            // markup in the text is escaped rather than rendered.
            tip.setHtml(label->toolTip());
            EXPECT_EQ(tip.toPlainText().toStdString(), c.text);  // markup shows as text
        }
        // Widened to fit, the whole text shows and the tooltip goes.
        label->setFrame(Rect(0, 0, 1000, 20));
        EXPECT_EQ(label->displayedText(), c.text);
        EXPECT_TRUE(label->toolTip().isEmpty());
        // The label is owned by the caller here and deleted on each pass.
        delete label;
    }
}
