// Scene 1: the numbers its set-up draws, the course of its fades, alphas, spacings and the mirt
// twist over music positions, the particle wraps, headless renders of the overlays, and the
// scene's run on the shared frame loop.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scenes/scene1.h"
#include "scenes/scenes.h"
#include "tests/support/scenetest.h"

namespace {

// Steps the state through the stretches in list order. A stretch gives an order, a row and a step
// count. The state is not reset between stretches, so a later one starts from the values the
// earlier one left.
void runPhases(Scene1State& state, const std::vector<Stretch>& phases)
{
    runStretches(state, phases, scene1Update);
}

// Rewinds the shared generator to 1 before the set-up draws from it, so each call returns the same
// particles. The generator is a global and is left 200 draws further on. A test that counts later
// draws must therefore note showRandomState after this call.
Scene1State freshState()
{
    showRandomState = 1;
    Scene1State state;
    scene1SetUp(state);
    return state;
}

}  // namespace

TEST(Scene1SetUp, DrawsTheFirst200NumbersFourPerParticleInFieldOrder)
{
    const Scene1State state = freshState();
    EXPECT_EQ(randomDrawsSince(1), 200);

    // Particle i owns draws 4i + 1 to 4i + 4, counted from 1. Particle 2, for example, takes
    // numbers 9 to 12. An extra draw or a changed order in the set-up would shift the values of
    // the particles that follow.
    for (int i = 0; i < scene1ParticleCount; ++i) {
        SCOPED_TRACE(i);
        // Per particle: x offset, size, z offset, speed.
        const int x = randomValueAfter(1, 4 * i + 1) % 200 - 100;
        const int size = randomValueAfter(1, 4 * i + 2) % 10;
        // The remainder runs from 0 to 199, so the offset runs from -100 to 99 and the scaled
        // position from about -0.333 to 0.33.
        const int z = randomValueAfter(1, 4 * i + 3) % 200 - 100;
        // Remainder 0 is possible and gives a particle that never climbs. The largest speed is 39
        // × 0.0001 = 0.0039 a step.
        const int speed = randomValueAfter(1, 4 * i + 4) % 40;
        // The starting heights are 0.2 apart from -5 upwards. This check allows a few units of
        // rounding because it has both a product and a difference. The checks below are exact, so
        // they depend on the scene using the same float constants.
        EXPECT_FLOAT_EQ(state.particleY[i], i * 0.2f - 5.0f);
        EXPECT_EQ(state.particleX[i], float(x) * 0.0033333334f);
        EXPECT_EQ(state.particleSize[i], float(size) * 0.02f);
        EXPECT_EQ(state.particleZ[i], float(z) * 0.0033333334f);
        EXPECT_EQ(state.particleSpeed[i], float(speed) * 0.0001f);
    }
    // The generator's first outputs are 41, 18467, 6334, 26500.
    EXPECT_EQ(state.particleX[0], -59 * 0.0033333334f);
    // 18467 % 10 gives 7, 6334 % 200 - 100 gives 34 and 26500 % 40 gives 20. These fixed numbers
    // pin the sequence itself, which the loop above takes from randomValueAfter.
    EXPECT_EQ(state.particleSize[0], 7 * 0.02f);
    EXPECT_EQ(state.particleZ[0], 34 * 0.0033333334f);
    EXPECT_EQ(state.particleSpeed[0], 20 * 0.0001f);
    EXPECT_EQ(state.particleY[0], -5.0f);

    EXPECT_EQ(state.fade, 0.0f);
    EXPECT_EQ(state.swirlAngle, 0.0f);
    EXPECT_EQ(state.tumbleAngle, 0.0f);
    EXPECT_EQ(state.dravekAlpha, 0.0f);
    EXPECT_EQ(state.gruvoAlpha, 0.0f);
    EXPECT_EQ(state.korviacAlpha, 0.0f);
    EXPECT_EQ(state.mirtAlpha, 0.0f);
    // The spacings start wide at 20 and the twist at 18, the ends from which the courses below
    // bring them down to about 0.
    EXPECT_EQ(state.dravekSpacing, 20.0f);
    EXPECT_EQ(state.gruvoSpacing, 20.0f);
    EXPECT_EQ(state.korviacSpacing, 20.0f);
    EXPECT_EQ(state.mirtTwist, 18.0f);
}

// --- The course of the scalars over music positions -------------------------------------------

struct CourseCase {
    const char* name;
    // Run one after another on a single fresh state, so the expectations describe the state after
    // the last stretch.
    std::vector<Stretch> phases;
    // Each entry holds a field's name, its member pointer, and the lowest and highest value
    // accepted. Equal ends, such as 0.0f and 0.0f, demand that exact value.
    std::vector<FieldRange<Scene1State>> expectations;
};

// Expands to two initialisers, the field's name as text and its member pointer, so the name
// printed on a failure cannot differ from the field tested.
#define FIELD(name) #name, &Scene1State::name

// Full course up to the end of each order, at one step per millisecond.
const std::vector<Stretch> throughOrder0 = {{0, 0, 6000}};
// These vectors must stay above courseCases. Objects at namespace scope in one file are
// initialised in the order of their definitions, and the table copies these vectors while it is
// being built.
const std::vector<Stretch> throughOrder1 = {{0, 0, 6000}, {1, 0, 5000}};
// The row stays at 0 within each stretch, so 5000 steps give the rules for rows 0 to 31 time to
// reach their bounds. The slowest change here, an alpha falling by 0.00005 a step, needs about
// 2000.
const std::vector<Stretch> throughOrder2 = {{0, 0, 6000}, {1, 0, 5000}, {2, 0, 5000}};

// Takes the first list by value and extends that copy, so the shared throughOrder constants stay
// unchanged for the other cases.
std::vector<Stretch> after(std::vector<Stretch> first, const std::vector<Stretch>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The ranges are step count times rate, widened a little for the rounding of repeated float
// additions. For dravek half way, 500 steps give 500 × 0.0001 = 0.05 alpha and 20 - 500 × 0.005 =
// 17.5 spacing. After 1000 steps of order 1, dravek has faded to 0.1 - 0.05 = 0.05 and spread to
// 7, while gruvo has reached 0.1 and closed to 20 - 7 = 13. Where a value has stopped, the range
// reaches up to about one step past the bound, because values are not clamped.
const CourseCase courseCases[] = {
    // Fade-in over orders 0 and 1, nowhere else.
    {"one step of order 0 raises the fade by 0.0002", {{0, 0, 1}},
     {{FIELD(fade), 0.0002f, 0.0002f}}},
    {"fade still rising late in order 1", {{0, 0, 2500}, {1, 40, 2400}},
     {{FIELD(fade), 0.975f, 0.985f}}},
    {"fade stops at its first value of 1 or more", {{0, 0, 2500}, {1, 63, 5000}},
     {{FIELD(fade), 1.0f, 1.0002f}}},
    {"no fade-in in orders 2, 3 and 4", {{2, 0, 2000}, {3, 0, 2000}, {4, 0, 2000}},
     {{FIELD(fade), 0.0f, 0.0f}}},
    {"full fade holds through order 3 up to row 58", after(throughOrder0, {{3, 58, 3000}}),
     {{FIELD(fade), 1.0f, 1.0002f}}},
    // Fade-out from row 59 of order 3.
    {"one step at row 59 of order 3 lowers the fade by 0.002",
     after(throughOrder0, {{3, 59, 1}}), {{FIELD(fade), 0.998f, 0.9982f}}},
    {"fade not yet out after 499 steps", after(throughOrder0, {{3, 59, 499}}),
     {{FIELD(fade), 0.0f, 0.004f}}},
    {"fade stops at most one step below 0", after(throughOrder0, {{3, 63, 2000}}),
     {{FIELD(fade), -0.002f, 0.0f}}},

    // dravek, order 0.
    {"dravek half way", {{0, 0, 500}},
     {{FIELD(dravekAlpha), 0.0499f, 0.0501f}, {FIELD(dravekSpacing), 17.49f, 17.51f}}},
    {"dravek in and together", throughOrder0,
     {{FIELD(dravekAlpha), 0.1f, 0.1001f}, {FIELD(dravekSpacing), -0.005f, 0.0f},
      {FIELD(gruvoAlpha), 0.0f, 0.0f}, {FIELD(gruvoSpacing), 20.0f, 20.0f}}},
    {"dravek holds from row 32 of order 0", {{0, 31, 3000}, {0, 32, 3000}, {0, 63, 3000}},
     {{FIELD(dravekAlpha), 0.1f, 0.1001f}, {FIELD(dravekSpacing), 4.98f, 5.02f}}},

    // gruvo takes over in order 1.
    {"order 1 after 1000 steps", after(throughOrder0, {{1, 0, 1000}}),
     {{FIELD(dravekAlpha), 0.0499f, 0.0502f}, {FIELD(gruvoAlpha), 0.0999f, 0.1001f},
      {FIELD(dravekSpacing), 6.98f, 7.02f}, {FIELD(gruvoSpacing), 12.98f, 13.02f}}},
    {"order 1 through", throughOrder1,
     {{FIELD(dravekAlpha), -0.00005f, 0.0f}, {FIELD(gruvoAlpha), 0.1f, 0.1001f},
      {FIELD(dravekSpacing), 20.0f, 20.007f}, {FIELD(gruvoSpacing), -0.007f, 0.0f}}},
    {"order 1 holds from row 32", after(throughOrder0, {{1, 10, 1000}, {1, 32, 3000}}),
     {{FIELD(dravekAlpha), 0.0499f, 0.0502f}, {FIELD(gruvoAlpha), 0.0999f, 0.1001f},
      {FIELD(dravekSpacing), 6.98f, 7.02f}, {FIELD(gruvoSpacing), 12.98f, 13.02f}}},

    // korviac takes over in order 2.
    {"order 2 from a fresh start leaves gruvo alone", {{2, 0, 1000}},
     {{FIELD(gruvoAlpha), 0.0f, 0.0f}, {FIELD(gruvoSpacing), 20.0f, 20.0f},
      {FIELD(korviacAlpha), 0.0999f, 0.1001f}, {FIELD(korviacSpacing), 12.98f, 13.02f}}},
    {"order 2 through", throughOrder2,
     {{FIELD(gruvoAlpha), -0.00005f, 0.0f}, {FIELD(korviacAlpha), 0.1f, 0.1001f},
      {FIELD(gruvoSpacing), 20.0f, 20.005f}, {FIELD(korviacSpacing), -0.007f, 0.0f}}},
    {"order 2 holds from row 32", after(throughOrder1, {{2, 0, 1000}, {2, 40, 3000}}),
     {{FIELD(gruvoAlpha), 0.0499f, 0.0502f}, {FIELD(korviacAlpha), 0.0999f, 0.1001f},
      {FIELD(gruvoSpacing), 4.98f, 5.02f}, {FIELD(korviacSpacing), 12.98f, 13.02f}}},

    // Order 3: korviac spreads at any row but fades only in rows 0–31.
    {"korviac spreads at row 50 of order 3 and keeps its alpha",
     after(throughOrder2, {{3, 50, 1000}}),
     {{FIELD(korviacAlpha), 0.1f, 0.1001f}, {FIELD(korviacSpacing), 4.98f, 5.02f}}},
    {"korviac out and spread", after(throughOrder2, {{3, 0, 5000}}),
     {{FIELD(korviacAlpha), -0.00005f, 0.0f}, {FIELD(korviacSpacing), 20.0f, 20.005f}}},
    // The mirt fan.
    {"mirt comes in while its fan closes", {{3, 0, 1000}},
     {{FIELD(mirtAlpha), 0.0999f, 0.1001f}, {FIELD(mirtTwist), 10.98f, 11.02f}}},
    {"mirt full and closed", {{3, 0, 3000}},
     {{FIELD(mirtAlpha), 0.1f, 0.1001f}, {FIELD(mirtTwist), -0.007f, 0.0f}}},
    {"mirt holds in rows 32 to 48", {{3, 0, 500}, {3, 32, 2000}, {3, 48, 2000}},
     {{FIELD(mirtAlpha), 0.0499f, 0.0501f}, {FIELD(mirtTwist), 14.48f, 14.52f}}},
    {"mirt goes out while its fan opens", {{3, 0, 3000}, {3, 49, 2000}},
     {{FIELD(mirtAlpha), -0.0001f, 0.0f}, {FIELD(mirtTwist), 9.98f, 10.02f}}},
    {"mirt fan stops at its first twist of 18 or more", {{3, 0, 3000}, {3, 49, 5000}},
     {{FIELD(mirtTwist), 18.0f, 18.005f}}},

    // Order 4 and later: only the particles and the angles move.
    {"nothing but the angles moves in order 4", {{4, 0, 1000}, {7, 60, 1000}},
     {{FIELD(fade), 0.0f, 0.0f}, {FIELD(dravekAlpha), 0.0f, 0.0f},
      {FIELD(korviacSpacing), 20.0f, 20.0f}, {FIELD(mirtAlpha), 0.0f, 0.0f},
      {FIELD(mirtTwist), 18.0f, 18.0f}, {FIELD(swirlAngle), 9.99f, 10.01f},
      {FIELD(tumbleAngle), 159.9f, 160.1f}}},
};

#undef FIELD

TEST(Scene1Update, CourseOverMusicPositions)
{
    for (const CourseCase& course : courseCases) {
        SCOPED_TRACE(course.name);
        // A new state for each course, with the generator rewound too, keeps one course from
        // influencing the next.
        Scene1State state = freshState();
        runPhases(state, course.phases);
        expectFieldsIn(state, course.expectations);
    }
}

TEST(Scene1Update, AlphasAndSpacingsStopAtTheirFirstValuePastTheBound)
{
    struct Stop {
        const char* field;
        // A member pointer lets one loop read the same field from both the running state and the
        // saved copy.
        float Scene1State::*value;
        float bound;
        float step;  // positive for a value that rose to its bound, negative for one that fell
    };
    // The four entries cover a rise and a fall for both an alpha and a spacing. The steps are the
    // changes per update in order 2, where korviac comes in and gruvo goes out.
    const Stop stops[] = {
        {"korviacAlpha", &Scene1State::korviacAlpha, 0.1f, 0.0001f},
        {"korviacSpacing", &Scene1State::korviacSpacing, 0.0f, -0.007f},
        {"gruvoAlpha", &Scene1State::gruvoAlpha, 0.0f, -0.00005f},
        {"gruvoSpacing", &Scene1State::gruvoSpacing, 20.0f, 0.005f},
    };
    Scene1State state = freshState();
    runPhases(state, throughOrder2);
    // A copy taken when the four values should already have stopped. The 3000 further steps at the
    // same position must leave them exactly there, which also rules out a value that swings around
    // its bound.
    const Scene1State stopped = state;
    runPhases(state, {{2, 0, 3000}});
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.field);
        const float value = state.*stop.value;
        EXPECT_EQ(value, stopped.*stop.value);
        // Past the bound now, and one step earlier it was not.
        if (stop.step > 0.0f) {
            EXPECT_GE(value, stop.bound);
            // Taking the step back gives roughly the value before the last update. A gruvoSpacing
            // just above 20, less 0.005, must be below 20. An update that went on for one step too
            // many would fail here.
            EXPECT_LT(value - stop.step, stop.bound);
        } else {
            EXPECT_LE(value, stop.bound);
            // The step is negative here, so subtracting it adds. A korviacSpacing just below 0,
            // plus 0.007, must be above 0.
            EXPECT_GT(value - stop.step, stop.bound);
        }
    }
}

// --- Particles -------------------------------------------------------------------------------

struct ParticleCase {
    const char* name;
    float startY;
    float speed;
    // Also sets the number of draws expected from the step: one for a wrap, otherwise none.
    bool wraps;
    float endY;  // when it does not wrap
};

// The upper limit belongs to the wrap: 4.5 + 0.5 is exactly 5 and wraps. The overshoot is dropped,
// so 4.999 + 0.0039 restarts at -5 and not at -4.9971. The sums in endY repeat the float addition
// of the update, so the results can be compared exactly.
const ParticleCase particleCases[] = {
    {"reaching exactly 5 wraps", 4.5f, 0.5f, true, 0.0f},
    {"passing 5 wraps to exactly -5", 4.999f, 0.0039f, true, 0.0f},
    {"just below 5 rises", 4.9f, 0.05f, false, 4.9f + 0.05f},
    {"exactly -5 is not wrapped", -5.0f, 0.002f, false, -5.0f + 0.002f},
    {"speed 0 stays", 4.99f, 0.0f, false, 4.99f},
};

TEST(Scene1Update, ParticleWrapDrawsANewSizeAndKeepsTheRest)
{
    const int tested = 7;
    for (const ParticleCase& c : particleCases) {
        SCOPED_TRACE(c.name);
        Scene1State state = freshState();
        // With the other particles standing still, a number drawn during the step can come only
        // from the tested one.
        for (float& speed : state.particleSpeed)
            speed = 0.0f;
        state.particleY[tested] = c.startY;
        state.particleSpeed[tested] = c.speed;
        const Scene1State before = state;

        // Taken after the set-up, so the 200 draws made there do not count.
        const std::uint32_t generator = showRandomState;
        scene1Update(state, 0, 0);
        EXPECT_EQ(randomDrawsSince(generator), c.wraps ? 1 : 0);
        if (c.wraps) {
            EXPECT_EQ(state.particleY[tested], -5.0f);
            // The new size uses the set-up's scale, a remainder from 0 to 9 times 0.02, so it lies
            // between 0 and 0.18. Size 0 is possible.
            EXPECT_EQ(state.particleSize[tested],
                      float(randomValueAfter(generator, 1) % 10) * 0.02f);
        } else {
            EXPECT_EQ(state.particleY[tested], c.endY);
            EXPECT_EQ(state.particleSize[tested], before.particleSize[tested]);
        }
        // Position across the column and speed survive the wrap, so a particle climbs along the
        // same line at the same pace each time.
        EXPECT_EQ(state.particleX[tested], before.particleX[tested]);
        EXPECT_EQ(state.particleZ[tested], before.particleZ[tested]);
        EXPECT_EQ(state.particleSpeed[tested], before.particleSpeed[tested]);
    }
}

TEST(Scene1Update, ParticlesCycleTheColumnAndAStillParticleNeverMoves)
{
    Scene1State state = freshState();
    // Forces the case of speed 0, whatever the set-up drew for this particle.
    state.particleSpeed[12] = 0.0f;
    const float stillHeight = state.particleY[12];
    // Ten seconds at order 0: the fastest balls (0.0039 a step) climb the column almost four
    // times; every wrap draws one number.
    int wraps = 0;
    for (int step = 0; step < 10000; ++step) {
        const std::uint32_t generator = showRandomState;
        Scene1State previous = state;
        scene1Update(state, 0, 0);
        // Speeds are never negative, so a height that is lower than before the step can only mean
        // a wrap. This counts wraps without relying on the generator, and the count is then
        // compared with the numbers drawn.
        int wrapsNow = 0;
        for (int i = 0; i < scene1ParticleCount; ++i)
            if (state.particleY[i] < previous.particleY[i])
                ++wrapsNow;
        // An assertion that ends the test at the first mismatch, so one error is not reported
        // again for thousands of later steps.
        ASSERT_EQ(randomDrawsSince(generator), wrapsNow);
        wraps += wrapsNow;
    }
    EXPECT_GT(wraps, 50);
    EXPECT_EQ(state.particleY[12], stillHeight);
    for (int i = 0; i < scene1ParticleCount; ++i) {
        // The range includes -5, where a wrap puts a particle, but not 5, because reaching 5
        // already wraps.
        EXPECT_GE(state.particleY[i], -5.0f);
        EXPECT_LT(state.particleY[i], 5.0f);
    }
}

// --- Rendering -------------------------------------------------------------------------------

class Scene1Render : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test draws without a
    // GL context.
    void SetUp() override { ASSERT_TRUE(makeSceneGl()); }
};

TEST_F(Scene1Render, FirstFrameIsBlack)
{
    Scene1State state = freshState();
    // One step leaves the fade at 0.0002 and dravek's alpha at 0.0001. Even full white times
    // 0.0002 is about 0.05 of 255, which rounds to 0 in the picture.
    scene1Update(state, 0, 0);
    scene1Draw(state);
    EXPECT_EQ(brightest(readPicture()), 0);
}

struct OverlayCase {
    const char* name;
    std::vector<Stretch> phases;
    // The address of the global texture name. The test compares addresses to choose the one
    // texture that gets a white image.
    unsigned* texture;
    int left, top, width, height;  // the design rectangle
};

TEST_F(Scene1Render, FullOverlayLiesInItsRectangle)
{
    // The phases stop where the overlay is full and its copies lie together. The first three
    // rectangles are centred at (320, 240) in the 640×480 picture. The mirt one touches the left
    // edge.
    const OverlayCase cases[] = {
        {"dravek", throughOrder0, &dravek, 64, 176, 512, 128},
        {"gruvo", throughOrder1, &gruvo, 64, 176, 512, 128},
        {"korviac", throughOrder2, &korviac, 64, 176, 512, 128},
        {"mirt", after(throughOrder2, {{3, 0, 3000}}), &mirt, 0, 176, 256, 128},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the overlay under test has an image; everything else adds black.
        makeSceneGl();
        for (unsigned* texture : {&texture3, &texture4, &dravek, &gruvo, &korviac, &mirt})
            setTextureGrey(*texture, texture == c.texture ? 255 : 0);
        Scene1State state = freshState();
        runPhases(state, c.phases);
        scene1Draw(state);

        const std::vector<unsigned char> picture = readPicture();
        const LitRegion lit = litRegion(picture, 0, 8);
        // Copies that drew together lie on the rectangle, some of them one pixel down and right
        // when the spacing ended a little below 0; the closed mirt fan turns by under a degree.
        EXPECT_GE(lit.left, c.left - 1);
        EXPECT_GE(lit.top, c.top - 1);
        // The rectangle's last column is left + width - 1, so this bound allows the one pixel of
        // shift. For dravek that is column 576 instead of 575.
        EXPECT_LE(lit.right, c.left + c.width);
        EXPECT_LE(lit.bottom, c.top + c.height);
        // At least 95 percent of the area must be lit, 62259 of 65536 pixels for a 512×128 image,
        // so a small or broken picture inside the rectangle does not pass.
        EXPECT_GE(lit.count, c.width * c.height * 95 / 100);
        // Ten copies at alpha 0.1 add up to full brightness.
        const int centreX = c.left + c.width / 2;
        const int centreY = c.top + c.height / 2;
        // One white copy adds about 25.5, so ten reach about 255. The limit of 240 leaves room for
        // rounding in each blend.
        EXPECT_GE(pixelChannel(picture, centreX, centreY, 0), 240);
    }
}

TEST_F(Scene1Render, SpreadCopiesAreCentredOnTheDesignCentre)
{
    // dravek is missing from this list on purpose of the test: it keeps its loaded image and is
    // the overlay being measured.
    for (unsigned* texture : {&texture3, &texture4, &gruvo, &korviac, &mirt})
        setTextureGrey(*texture, 0);
    Scene1State state = freshState();
    // Half way through order 0: dravek at alpha 0.1, spacing about 16, so the copies reach
    // 9 × 16 = 144 pixels out on every side of the 512×128 image at (64, 176).
    runPhases(state, {{0, 0, 800}});
    // 800 steps of 0.005 take the spacing from 20 to 16. The expected edges below are worked out
    // from that value, so the test ends here if it is off.
    ASSERT_NEAR(state.dravekSpacing, 16.0f, 0.01f);
    scene1Draw(state);
    const LitRegion lit = litRegion(readPicture(), 0, 0);
    EXPECT_EQ(lit.left, 0);      // 64 − 144 is off the left edge
    // The copies would reach column 576 + 144 = 720, so they are cut off at the last column. Only
    // the top and bottom edges, 32 and 447, show how far the copies spread.
    EXPECT_EQ(lit.right, 639);
    EXPECT_NEAR(lit.top, 176 - 144, 1);
    EXPECT_NEAR(lit.bottom, 304 + 144 - 1, 1);
}

// --- The scene on the frame loop ---------------------------------------------------------------

namespace {

std::uint32_t positionCalls = 0;
// Reports order 0 for the first three reads and order 4 from then on. The count lives outside the
// function, so a test must set it to 0 before installing this source.
std::uint32_t orderZeroThenFour()
{
    ++positionCalls;
    return positionCalls <= 3 ? 0u : 4u;
}

}  // namespace

TEST_F(Scene1Render, EnteredAtOrder4RunsOneWholeFrameAndReturnsTrue)
{
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetPosition(4, 0);
    // The clock looks 4000 ms old on entry. The step count of 1 checked below shows that this time
    // is not made up as scene steps.
    headlessSetTicks(5000);
    frameLoop.sceneClock.startTick = 1000;
    // These three are set to the opposite of what the checks at the end expect, so the test passes
    // only if the scene sets them itself.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    showRandomState = 1;
    // The swap counter runs on across tests, so the checks compare it with its value before the
    // run.
    const int swaps = headlessSwapCount();

    EXPECT_TRUE(runScene1());
    EXPECT_EQ(headlessSwapCount(), swaps + 1);
    // Set-up and one step in which no particle wraps.
    EXPECT_EQ(randomDrawsSince(1), 200);
    EXPECT_EQ(frameLoop.sceneClock.stepCount, 1);
    // The entry's GL state, which the drawing does not change.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Scene1Render, ReturnsWithTheFirstFrameDrawnAtOrder4)
{
    positionCalls = 0;
    scriptedMusicSetSource(orderZeroThenFour);
    headlessSetTicks(0);
    frameLoop.sceneClock.startTick = 0;
    const int swaps = headlessSwapCount();
    EXPECT_TRUE(runScene1());
    // Three frames see order 0 and the fourth sees order 4. That fourth frame is still drawn and
    // swapped before the scene returns.
    EXPECT_EQ(headlessSwapCount(), swaps + 4);
    // The source is global. Removing it keeps later tests from reading their position from this
    // function.
    scriptedMusicSetSource(nullptr);
}

TEST_F(Scene1Render, QuitMessageReturnsFalseWithoutDrawing)
{
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetPosition(0, 0);
    // Paints the picture blue, then puts the clear colour back to black. If the scene cleared the
    // picture, the blue would vanish and the last check would fail.
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const int swaps = headlessSwapCount();
    // Posted before the scene starts, so the message is already waiting on its first pass through
    // the loop.
    postQuitMessage(0);
    EXPECT_FALSE(runScene1());
    EXPECT_EQ(headlessSwapCount(), swaps);
    // Nothing was cleared or drawn over the blue.
    EXPECT_EQ(pixelChannel(readPicture(), 320, 240, 2), 255);
}
