// Flags by region code from the iso-flags-svg package: letter case does not matter, a name
// that is no region code or has no flag gives none, and a miss is not looked up again.
#include <gtest/gtest.h>

#include "Controllers/FlagImages.h"
#include "support/TestEnv.h"
#include "ui/Image.h"
#include "uisupport/UiDriving.h"

namespace {
const char* kSquare = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='3'><rect width='4' height='3' fill='#0a0'/></svg>";
}

TEST(FlagImages, ThePackageFlagsAnswerToRegionCodesInAnyLetterCase) {
    uitest::app();
    Controllers::registerFlagImages();
    const auto lower = ui::Image::named("de");
    ASSERT_TRUE(lower.has_value()) << "iso-flags-svg is installed by scripts/setup";
    EXPECT_EQ(lower->size(), (ui::Size{48, 36}));
    for (const char* code : {"DE", "De", "dE"}) {
        const auto flag = ui::Image::named(code);
        ASSERT_TRUE(flag.has_value()) << code;
        EXPECT_EQ(flag->pixels(), lower->pixels()) << code;
    }
    EXPECT_NE(ui::Image::named("fr")->pixels(), lower->pixels());
    for (const char* none : {"zz", "ZZ", "", "d", "deu", "../de", "d/", "1e", "_basque", "de.svg"}) {
        EXPECT_FALSE(ui::Image::named(none).has_value()) << none;
    }
    // Service icons still come first.
    EXPECT_TRUE(ui::Image::named("ic_cisco").has_value());
}

TEST(FlagImages, AMissIsRememberedNotLookedUpForEveryRow) {
    uitest::app();
    testsupport::ScratchDir flags;
    testsupport::writeFile(flags.file("fr.svg"), kSquare);
    Controllers::registerFlagImages(flags.path());
    EXPECT_EQ(ui::Image::named("FR")->size(), (ui::Size{48, 36}));
    EXPECT_FALSE(ui::Image::named("IT").has_value());
    // A flag that appears after the miss is not searched for again.
    testsupport::writeFile(flags.file("it.svg"), kSquare);
    EXPECT_FALSE(ui::Image::named("IT").has_value());
    EXPECT_TRUE(ui::Image::named("it").has_value()) << "another name is another lookup";
}
