// Golden images of the drawing scenes at scale 1 and 2. Regenerate with
// QUENDRA_REGENERATE_GOLDENS=1 and check the new PNGs by eye.

#include <gtest/gtest.h>

#include "PaneShim/Drawing/gallery/DrawingScenes.h"
#include "PaneShim/Drawing/tests/DrawingTestSupport.h"

#include <string>

namespace {

struct GoldenCase {
    DrawingScenes::Scene scene;
    double scale;
    double maxMismatch; // text and antialiasing may move a few edge pixels
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, SceneMatches) {
    const GoldenCase& c = GetParam();
    DrawingTest::Canvas canvas(c.scene.width, c.scene.height, c.scale);
    c.scene.paint(canvas.dc());
    std::string name = std::string(c.scene.name) + (c.scale > 1 ? "@2x" : "");
    EXPECT_TRUE(DrawingTest::MatchesGolden(canvas.surface(), name, 2, c.maxMismatch));
}

std::vector<GoldenCase> Cases() {
    std::vector<GoldenCase> cases;
    for (const auto& scene : DrawingScenes::kScenes) {
        double mismatch = std::string(scene.name) == "text" ? 0.01 : 0.0;
        for (double scale : {1.0, 2.0})
            cases.push_back({scene, scale, mismatch});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Golden, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.scene.name) + (info.param.scale > 1 ? "_x2" : "_x1");
});

} // namespace
