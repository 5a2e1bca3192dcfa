// Scene 2: the numbers its set-up and drawing take from the shared generator, the fade and
// text rules of orders 4 and 5, the particle wraps at ±5, headless renders of the text
// overlays, and the scene's run on the shared frame loop.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scenes/scene2.h"
#include "scenes/scenes.h"
#include "tests/support/scenetest.h"

namespace {

// Carries one state through the stretches in list order, so a fade or text alpha reached in one
// stretch is the starting value of the next.
void runPhases(Scene2State& state, const std::vector<Stretch>& phases)
{
    runStretches(state, phases, scene2Update);
}

// Scene 2 normally starts wherever Scene 1 left the generator; the tests start it from a
// known state.
const std::uint32_t generatorAtEntry = 0x2468ACE1u;

// Sets the shared generator before the set-up, so every test sees the same particles. Afterwards
// the generator stands 200 draws past generatorAtEntry, and tests that count later draws measure
// from there.
Scene2State freshState()
{
    showRandomState = generatorAtEntry;
    Scene2State state;
    scene2SetUp(state);
    return state;
}

}  // namespace

TEST(Scene2SetUp, DrawsFourNumbersPerParticleInFieldOrder)
{
    const Scene2State state = freshState();
    EXPECT_EQ(randomDrawsSince(generatorAtEntry), 200);

    // Records whether this entry state gives at least one speed remainder below 10. Without one,
    // the check of the speed floor would pass even if the scene had no floor.
    bool sawSlowFloor = false;
    for (int i = 0; i < scene2ParticleCount; ++i) {
        SCOPED_TRACE(i);
        // Per particle: x offset, size, z offset, speed.
        const int x = randomValueAfter(generatorAtEntry, 4 * i + 1) % 200 - 100;
        // The remainder runs from 0 to 99, so sizes at set-up lie between 0 and 0.11.
        const int size = randomValueAfter(generatorAtEntry, 4 * i + 2) % 100;
        const int z = randomValueAfter(generatorAtEntry, 4 * i + 3) % 200 - 100;
        const int speed = randomValueAfter(generatorAtEntry, 4 * i + 4) % 40;
        EXPECT_FLOAT_EQ(state.particleY[i], i * 0.2f - 5.0f);
        EXPECT_EQ(state.particleX[i], float(x) * 0.0014285714f);
        EXPECT_EQ(state.particleSize[i], float(size) * 0.0011111111f);
        EXPECT_EQ(state.particleZ[i], float(z) * 0.0014285714f);
        // A remainder below 10 counts as 10.
        EXPECT_EQ(state.particleSpeed[i], float(std::max(speed, 10)) * 0.0001f);
        // Looks at the raw remainder, before the floor is applied. With the floor, speeds run from
        // 0.001 to 0.0039 a step and no particle stands still after set-up.
        sawSlowFloor = sawSlowFloor || speed < 10;
    }
    EXPECT_TRUE(sawSlowFloor) << "pick an entry state that exercises the speed floor";
    EXPECT_EQ(state.particleY[0], -5.0f);
    // The picture starts at full fade, so the first rows of order 4 have nothing to raise until a
    // fade-out has run.
    EXPECT_EQ(state.fade, 1.0f);
    EXPECT_EQ(state.text01Alpha, 0.0f);
    EXPECT_EQ(state.text02Alpha, 0.0f);
    EXPECT_EQ(state.text03Alpha, 0.0f);
    EXPECT_EQ(state.swirlAngle, 0.0f);
    EXPECT_EQ(state.twistAngle, 0.0f);
    EXPECT_EQ(state.tumbleAngle, 0.0f);
}

// --- Fades, texts and angles over music positions ------------------------------------------------

struct CourseCase {
    const char* name;
    // The stretches need not follow the order of the music. Some cases jump back, for example from
    // row 59 to row 39, to reach a rule from a chosen state.
    std::vector<Stretch> phases;
    std::vector<FieldRange<Scene2State>> expectations;
};

// Supplies the first two members of a FieldRange, the printed name and the member pointer. The low
// and high ends follow in the table.
#define FIELD(name) #name, &Scene2State::name

const CourseCase courseCases[] = {
    // Order 4: fade.
    {"full fade holds in the first rows of order 4", {{4, 0, 1000}, {4, 58, 1000}},
     {{FIELD(fade), 1.0f, 1.0f}}},
    {"row 59 of order 4 fades out in half a second", {{4, 59, 250}},
     {{FIELD(fade), 0.499f, 0.501f}}},
    {"fade-out stops at most one step below 0", {{4, 59, 2000}},
     {{FIELD(fade), -0.002f, 0.0f}}},
    {"a row below 40 after a fade-out raises the fade by 0.0002 a step",
     {{4, 59, 600}, {4, 39, 1000}}, {{FIELD(fade), 0.1979f, 0.2001f}}},
    {"rows 40 to 58 of order 4 hold a faded picture", {{4, 59, 600}, {4, 40, 1000}, {4, 58, 1000}},
     {{FIELD(fade), -0.002f, 0.0f}}},
    // Order 4: text01 comes up and hands over to text02 at row 32.
    {"text01 half way", {{4, 0, 375}},
     {{FIELD(text01Alpha), 0.0749f, 0.0751f}, {FIELD(text02Alpha), 0.0f, 0.0f}}},
    {"text01 stops at its first value of 0.15 or more", {{4, 31, 2000}},
     {{FIELD(text01Alpha), 0.15f, 0.1502f}}},
    {"text01 hands over to text02", {{4, 0, 1000}, {4, 32, 375}},
     {{FIELD(text01Alpha), 0.0749f, 0.0752f}, {FIELD(text02Alpha), 0.0749f, 0.0751f}}},
    {"text02 alone after the hand-over", {{4, 0, 1000}, {4, 63, 2000}},
     {{FIELD(text01Alpha), -0.0002f, 0.0f}, {FIELD(text02Alpha), 0.15f, 0.1502f},
      {FIELD(text03Alpha), 0.0f, 0.0f}}},
    // Order 5.
    {"start of order 5 brings a faded picture back by 0.002 a step",
     {{4, 63, 1000}, {5, 0, 250}}, {{FIELD(fade), 0.4979f, 0.5001f}}},
    {"fade-in of order 5 stops at its first value of 1 or more", {{4, 63, 1000}, {5, 19, 1000}},
     {{FIELD(fade), 1.0f, 1.002f}}},
    {"from row 20 of order 5 a faded picture stays dark", {{4, 63, 1000}, {5, 20, 1000}},
     {{FIELD(fade), -0.002f, 0.0f}}},
    {"row 59 of order 5 fades out", {{5, 59, 250}}, {{FIELD(fade), 0.499f, 0.501f}}},
    {"text02 goes out while text03 comes up slowly",
     {{4, 0, 1000}, {4, 32, 1000}, {5, 0, 375}},
     {{FIELD(text02Alpha), 0.0749f, 0.0752f}, {FIELD(text03Alpha), 0.01874f, 0.01876f}}},
    {"text03 full after three seconds, text02 out", {{4, 0, 1000}, {4, 32, 1000}, {5, 40, 3100}},
     {{FIELD(text02Alpha), -0.0002f, 0.0f}, {FIELD(text03Alpha), 0.15f, 0.15005f},
      {FIELD(text01Alpha), -0.0002f, 0.0f}}},
    // Other orders: the fades and texts hold, the angles run on.
    {"nothing but the angles changes outside orders 4 and 5",
     {{4, 0, 375}, {4, 59, 250}, {6, 0, 1000}, {3, 10, 1000}, {6, 63, 1000}},
     {{FIELD(fade), 0.499f, 0.501f}, {FIELD(text01Alpha), 0.0249f, 0.0251f},
      {FIELD(text02Alpha), 0.0499f, 0.0501f}, {FIELD(text03Alpha), 0.0f, 0.0f},
      {FIELD(swirlAngle), 18.12f, 18.13f}, {FIELD(twistAngle), 72.4f, 72.6f},
      {FIELD(tumbleAngle), 289.5f, 290.5f}}},
};

#undef FIELD

TEST(Scene2Update, CourseOverMusicPositions)
{
    for (const CourseCase& course : courseCases) {
        SCOPED_TRACE(course.name);
        // Each course starts from full fade and text alphas of 0, unaffected by the course before
        // it.
        Scene2State state = freshState();
        runPhases(state, course.phases);
        expectFieldsIn(state, course.expectations);
    }
}

// --- Particles -------------------------------------------------------------------------------

struct ParticleCase {
    const char* name;
    // Decides the direction of movement: up in order 4, down in order 5, and none in the orders 3
    // and 6 tried here.
    std::uint32_t order;
    float startY;
    float speed;
    bool wraps;
    // Checked for wraps as well, because the end to which a particle returns depends on the order.
    float endY;
};

// The limits themselves are still inside the path: only a height beyond 5 or -5 wraps. The cases
// in orders 3 and 6 have a speed above 0, so it is the order that holds those particles still.
const ParticleCase particleCases[] = {
    {"beyond 5 in order 4 restarts at exactly -5", 4, 4.999f, 0.0039f, true, -5.0f},
    {"beyond -5 in order 5 restarts at exactly 5", 5, -4.999f, 0.0039f, true, 5.0f},
    {"order 4 moves up", 4, 1.0f, 0.002f, false, 1.0f + 0.002f},
    {"order 5 moves down", 5, 1.0f, 0.002f, false, 1.0f - 0.002f},
    {"exactly -5 is not beyond the limit", 4, -5.0f, 0.001f, false, -5.0f + 0.001f},
    {"exactly 5 stays when nothing moves", 6, 5.0f, 0.0039f, false, 5.0f},
    {"exactly -5 stays when nothing moves", 6, -5.0f, 0.0039f, false, -5.0f},
    {"order 3 moves nothing", 3, 2.0f, 0.0039f, false, 2.0f},
};

TEST(Scene2Update, ParticlesMoveByOrderAndWrapWithANewSize)
{
    const int tested = 21;
    for (const ParticleCase& c : particleCases) {
        SCOPED_TRACE(c.name);
        Scene2State state = freshState();
        // Stops the other particles, so that a draw in this step can come only from the tested
        // one.
        for (float& speed : state.particleSpeed)
            speed = 0.0f;
        state.particleY[tested] = c.startY;
        state.particleSpeed[tested] = c.speed;
        const Scene2State before = state;

        // Noted after the set-up, so that just the draws of the single update are counted.
        const std::uint32_t generator = showRandomState;
        scene2Update(state, c.order, 10);
        EXPECT_EQ(randomDrawsSince(generator), c.wraps ? 1 : 0);
        // An exact comparison, since endY is either a limit or the same single float addition or
        // subtraction that the update makes.
        EXPECT_EQ(state.particleY[tested], c.endY);
        if (c.wraps) {
            // 1/700 here, not the 1/900 of the set-up.
            EXPECT_EQ(state.particleSize[tested],
                      float(randomValueAfter(generator, 1) % 100) * 0.0014285714f);
        } else {
            EXPECT_EQ(state.particleSize[tested], before.particleSize[tested]);
        }
        EXPECT_EQ(state.particleX[tested], before.particleX[tested]);
        EXPECT_EQ(state.particleZ[tested], before.particleZ[tested]);
        EXPECT_EQ(state.particleSpeed[tested], before.particleSpeed[tested]);
    }
}

TEST(Scene2Update, ParticlesStayWithinTheirPathsBothWays)
{
    Scene2State state = freshState();
    int draws = 0;
    // The same state goes through both orders, so the downward run starts from the heights where
    // the upward run ended.
    for (std::uint32_t order : {4u, 5u}) {
        const std::uint32_t generator = showRandomState;
        runPhases(state, {{order, 0, 8000}});
        // Each wrap draws one number, so the draws of both runs together are the total number of
        // wraps.
        draws += randomDrawsSince(generator);
        for (int i = 0; i < scene2ParticleCount; ++i) {
            EXPECT_GE(state.particleY[i], -5.0f);
            // Both ends are allowed here, because a wrap puts a particle at exactly 5 or -5 and
            // neither height counts as beyond the limit.
            EXPECT_LE(state.particleY[i], 5.0f);
            // 99 / 700 is about 0.141, the largest size a wrap can give. Sizes left from the
            // set-up stop at 0.11, so the bound holds for particles that have not wrapped too.
            EXPECT_LE(state.particleSize[i], 99 * 0.0014285714f);
        }
    }
    // Eight seconds at 0.001 … 0.0039 a step: every particle wraps at least once each way.
    EXPECT_GE(draws, 2 * scene2ParticleCount);
}

// --- Rendering -------------------------------------------------------------------------------

class Scene2Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the images are replaced, because that needs the GL context. If it
        // fails, the framework skips the test body.
        ASSERT_TRUE(makeSceneGl());
        // Balls, rays and the stack add black unless a test says otherwise.
        for (unsigned* texture : {&iao3, &texture4})
            setTextureGrey(*texture, 0);
    }
};

TEST_F(Scene2Render, TextOverlaysLandInTheLowerRightCorner)
{
    struct TextCase {
        const char* name;
        // Lets the loop raise one text's alpha while the other two stay at the 0 the set-up gave
        // them.
        float Scene2State::*alpha;
        unsigned* texture;
    };
    const TextCase cases[] = {
        {"text01", &Scene2State::text01Alpha, &text01},
        {"text02", &Scene2State::text02Alpha, &text02},
        {"text03", &Scene2State::text03Alpha, &text03},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TextCase& other : cases)
            setTextureGrey(*other.texture, other.texture == c.texture ? 255 : 0);
        Scene2State state = freshState();
        // The full alpha a text reaches in the scene. Five white copies add about 5 × 0.15 × 255 =
        // 191 at (512, 416), the centre of the 256×128 rectangle.
        state.*c.alpha = 0.15f;
        // Drawn without a call to scene2FrameEffects, so the text jitter is still as the set-up
        // left it.
        scene2Draw(state, 4);

        const std::vector<unsigned char> picture = readPicture();
        const LitRegion lit = litRegion(picture, 0, 8);
        // 640 - 256 = 384 and 480 - 128 = 352 are the rectangle's left and top. The other two
        // sides are the edges of the picture and need no check.
        EXPECT_GE(lit.left, 384);
        EXPECT_GE(lit.top, 352);
        // 95 percent of 256 × 128 is 31129 pixels, so a text that is shifted mostly out of the
        // picture or drawn too small fails.
        EXPECT_GE(lit.count, 256 * 128 * 95 / 100);
        // Five copies at alpha 0.15 add up to about three quarters of full brightness.
        EXPECT_NEAR(pixelChannel(picture, 512, 416, 0), 191, 8);
    }
}

TEST_F(Scene2Render, FadedOutFrameIsBlack)
{
    Scene2State state = freshState();
    // Undoes the black images of the fixture. With white ones, a black picture can come only from
    // the fade.
    for (unsigned* texture : {&iao3, &texture4})
        setTextureGrey(*texture, 255);
    state.fade = 0.0f;
    // The texts are at full alpha, so the fade must darken them as well as the balls and rays.
    state.text01Alpha = state.text02Alpha = state.text03Alpha = 0.15f;
    for (std::uint32_t order : {4u, 5u}) {
        scene2Draw(state, order);
        EXPECT_EQ(brightest(readPicture()), 0);
    }
}

TEST_F(Scene2Render, FrameEffectsTakeThirtyOneNumbersAndDrawLeavesTheOverlayState)
{
    Scene2State state = freshState();
    // The mark for the counts below: number 1 is the first one that scene2FrameEffects draws.
    const std::uint32_t generator = showRandomState;
    scene2FrameEffects(state);
    // One toss for opaque balls, then two for each of fifteen text copies.
    EXPECT_EQ(randomDrawsSince(generator), 31);
    // Remainders 0 to 9 out of 20 make the balls opaque, so the toss is even.
    EXPECT_EQ(state.opaqueBalls, randomValueAfter(generator, 1) % 20 < 10);
    EXPECT_EQ(state.textJitterX[0][0], randomValueAfter(generator, 2) % 10);
    // Copies are the outer index and the three texts the inner one, so [4][1] is pair 4 × 3 + 1 =
    // 13, counted from 0. One toss and 13 pairs come before it, which makes its y the 29th number:
    // 1 + 26 + 2. It ranges from 0 to 4, while x ranges from 0 to 9.
    EXPECT_EQ(state.textJitterY[4][1], randomValueAfter(generator, 1 + 2 * 13 + 2) % 5);
    // The drawing takes no numbers of its own: a skipped frame draws the same ones.
    const std::uint32_t afterEffects = showRandomState;
    scene2Draw(state, 5);
    EXPECT_EQ(showRandomState, afterEffects);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // Starts as false, so the check cannot pass unless the query writes the value. Depth writes
    // must be on again after drawing, because glClear leaves the depth buffer unchanged while they
    // are off.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

// --- The scene on the frame loop ---------------------------------------------------------------

TEST_F(Scene2Render, EnteredAtOrder6RunsOneWholeFrameAndReturnsTrue)
{
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetPosition(6, 0);
    // The clock is 2000 ms old on entry, but the step count of 1 below shows that the scene does
    // not catch up on that time.
    headlessSetTicks(2000);
    frameLoop.sceneClock.startTick = 0;
    showRandomState = generatorAtEntry;
    const int swaps = headlessSwapCount();

    EXPECT_TRUE(runScene2());
    EXPECT_EQ(headlessSwapCount(), swaps + 1);
    // Set-up, one step in which nothing moves, one frame's drawing.
    EXPECT_EQ(frameLoop.sceneClock.stepCount, 1);
    // 200 numbers from the set-up and 31 from one call of the frame effects. The step adds none,
    // because particles do not move in order 6 and so cannot wrap.
    EXPECT_EQ(randomDrawsSince(generatorAtEntry), 200 + 31);
}

TEST_F(Scene2Render, GoesOnThroughOrders4And5)
{
    // Static, because a lambda must capture nothing to convert to a plain function pointer, and it
    // can still use a static local.
    static std::uint32_t frames = 0;
    // The initialiser above runs just once per process, so a repeated run of this test needs the
    // count set back here.
    frames = 0;
    // Two frames in order 4, two in order 5, then order 6.
    scriptedMusicSetSource([]() -> std::uint32_t {
        ++frames;
        return frames <= 2 ? 4u : frames <= 4 ? 5u : 6u;
    });
    headlessSetTicks(0);
    frameLoop.sceneClock.startTick = 0;
    const int swaps = headlessSwapCount();
    EXPECT_TRUE(runScene2());
    // Two frames in order 4, two in order 5, and the frame that first sees order 6, which is still
    // drawn before the scene returns.
    EXPECT_EQ(headlessSwapCount(), swaps + 5);
    // Takes the global source away again, so later tests get the position they set themselves.
    scriptedMusicSetSource(nullptr);
}

TEST_F(Scene2Render, QuitMessageReturnsFalseWithoutDrawing)
{
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetPosition(4, 0);
    const int swaps = headlessSwapCount();
    // The message waits before the scene is entered, so even at order 4, where the scene would go
    // on, it returns false without a swap.
    postQuitMessage(0);
    EXPECT_FALSE(runScene2());
    EXPECT_EQ(headlessSwapCount(), swaps);
}
