/*
 * Checks how items are rolled, described, applied to a seat and picked up from the map. Most roll
 * tests write chosen words into a GameRng with script() and compare the item and rarity that come
 * out; one follows seeded streams with a copied generator instead. The text tests pin wording and
 * rounding that apply_item() also stores in collected_items, so a changed phrase fails in several
 * places. The pickup tests share a fixture with drops, units and buffs per seat.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "item.h"

using namespace quillmar;

namespace {

// One step above the nearest float to 0.225, and exactly what 0.15f * 1.5f gives in 32-bit
// arithmetic. Writing 0.225f instead would fail the bit comparison in EffectTableValuesByRarity.
constexpr float kRareVision = 0x1.cccccep-3f;

// A draw U(n) = v scripted into the stream. `carry_check` picks a word whose
// low product half exceeds 2^32 - n, so the rule takes a second word (0 here,
// which adds nothing).
struct Draw {
    uint32_t v;
    uint32_t n;
    bool carry_check = false;
};

// A stream whose next words are given; each U(n) of the script consumes one
// word, or two with `carry_check`. Returns the number of words scripted.
size_t script(GameRng& rng, const std::vector<Draw>& draws) {
    // A draw multiplies a 32-bit word w by n and takes the high half as its result, so each word
    // is computed backwards from v, which must be below n. The returned count lets a test check
    // that a roll used exactly the scripted words.
    size_t at = 0;
    for (const Draw& d : draws) {
        const uint64_t base = static_cast<uint64_t>(d.v) << 32U;
        uint64_t w = 0;
        if (!d.carry_check) {
            // Rounds up to the smallest word whose high half is v. For 64 of 100 it gives w =
            // 2748779070, and w * 100 = 64 * 2^32 + 56: high half 64, low half 56, which is below
            // 100 as needed.
            w = (base + d.n - 1) / d.n;  // low half below n: no second word
        } else {
            // Takes the largest word whose high half is still v, which makes the low half as big
            // as it can be. For 64 of 100 it gives w = 2791728742 and a low half of 2^32 - 40,
            // above 2^32 - 100, so a second word is read.
            w = (base + (1ULL << 32U) - 1) / d.n;
            const uint64_t low = (w * d.n) & 0xffffffffULL;
            // Fails when n divides (v + 1) * 2^32, as with n = 2 or 4, where the low half stops at
            // 2^32 - n. Such a draw cannot be scripted to take a second word.
            EXPECT_GT(low, (1ULL << 32U) - d.n) << "no word forces a second draw for " << d.v << "/" << d.n;
        }
        EXPECT_EQ((w * d.n) >> 32U, d.v);
        rng.block.at(at++) = static_cast<uint32_t>(w);
        if (d.carry_check) rng.block.at(at++) = 0;
    }
    rng.index = 0;
    return at;
}

Item fl(ItemEffectKind k, UnitType t, float v) { return Item::with_float(k, t, v); }
Item in(ItemEffectKind k, UnitType t, int32_t v) { return Item::with_int(k, t, v); }
Item bare(ItemEffectKind k, UnitType t = UnitType::Square) { return Item{k, t, 0}; }

using K = ItemEffectKind;
using U = UnitType;
using R = Rarity;

}  // namespace

// ---------------------------------------------------------------- loot roll

TEST(RollLoot, ScriptedDrawsGiveTheItemAndConsumeExactlyTheirWords) {
    // Draws stand in the order the roll makes them: 100 for the rarity, then 3 for the type and 10
    // for the effect. Rare puts a draw of 11 after the rarity, where 10 means CircleRange and ends
    // the roll. Legendary draws one of 4 instead, and Cleave then one of 2.
    struct Case {
        const char* name;
        StarTier tier;
        std::vector<Draw> draws;
        Item item;
        Rarity rarity;
    };
    // To read a row: on the Weak tier {89, 100} lies in 65 to 89 and is Uncommon, {1, 3} is Circle
    // and {1, 10} is Speed, so the item is Circle speed at the Uncommon value 0.125.
    const std::vector<Case> cases = {
        // Rarity band edges per tier; every Common/Uncommon roll draws t then g.
        {"weak 64 common", StarTier::Weak, {{64, 100}, {0, 3}, {0, 10}}, fl(K::Damage, U::Square, 0.1f), R::Common},
        {"weak 65 uncommon", StarTier::Weak, {{65, 100}, {2, 3}, {2, 10}}, in(K::Armor, U::Triangle, 3), R::Uncommon},
        {"weak 89 uncommon", StarTier::Weak, {{89, 100}, {1, 3}, {1, 10}}, fl(K::Speed, U::Circle, 0.125f), R::Uncommon},
        {"weak 90 rare", StarTier::Weak, {{90, 100}, {0, 11}, {1, 3}, {3, 10}}, fl(K::SpawnRate, U::Circle, 0.15f), R::Rare},
        {"weak 97 rare", StarTier::Weak, {{97, 100}, {10, 11}}, fl(K::CircleRange, U::Square, 0.2f), R::Rare},
        {"weak 98 legendary", StarTier::Weak, {{98, 100}, {0, 4}}, bare(K::Ballistics), R::Legendary},
        {"medium 39 common", StarTier::Medium, {{39, 100}, {2, 3}, {4, 10}}, fl(K::HitPoints, U::Triangle, 0.1f), R::Common},
        {"medium 40 uncommon", StarTier::Medium, {{40, 100}, {0, 3}, {8, 10}}, in(K::Hematite, U::Square, 1500), R::Uncommon},
        {"medium 74 uncommon", StarTier::Medium, {{74, 100}, {0, 3}, {9, 10}}, in(K::Regeneration, U::Square, 2), R::Uncommon},
        {"medium 75 rare", StarTier::Medium, {{75, 100}, {10, 11}}, fl(K::CircleRange, U::Square, 0.2f), R::Rare},
        {"medium 92 rare", StarTier::Medium, {{92, 100}, {9, 11}, {0, 3}, {9, 10}}, in(K::Regeneration, U::Square, 3), R::Rare},
        {"medium 93 legendary", StarTier::Medium, {{93, 100}, {2, 4}}, bare(K::ExtraProjectile), R::Legendary},
        {"strong 14 common", StarTier::Strong, {{14, 100}, {1, 3}, {8, 10}}, in(K::Hematite, U::Square, 1000), R::Common},
        {"strong 15 uncommon", StarTier::Strong, {{15, 100}, {1, 3}, {7, 10}}, fl(K::Vision, U::Square, 0.1875f), R::Uncommon},
        {"strong 44 uncommon", StarTier::Strong, {{44, 100}, {1, 3}, {6, 10}}, fl(K::ResourceIncome, U::Square, 0.125f), R::Uncommon},
        {"strong 45 rare", StarTier::Strong, {{45, 100}, {5, 11}, {2, 3}, {7, 10}}, fl(K::Vision, U::Square, kRareVision), R::Rare},
        {"strong 79 rare", StarTier::Strong, {{79, 100}, {3, 11}, {1, 3}, {2, 10}}, in(K::Armor, U::Circle, 3), R::Rare},
        {"strong 80 legendary", StarTier::Strong, {{80, 100}, {3, 4}}, bare(K::Splash), R::Legendary},
        // A tier value beyond Strong rolls as Strong.
        {"tier 7 as strong", static_cast<StarTier>(7), {{79, 100}, {10, 11}}, fl(K::CircleRange, U::Square, 0.2f), R::Rare},
        // The type is drawn even for effects without one, then stored as 0.
        {"untyped drops t", StarTier::Weak, {{0, 100}, {2, 3}, {5, 10}}, fl(K::CircleAttackSpeed, U::Square, 0.1f), R::Common},
        // Cleave draws one more value: 0 Square, 1 Triangle.
        {"cleave square", StarTier::Strong, {{99, 100}, {1, 4}, {0, 2}}, bare(K::Cleave, U::Square), R::Legendary},
        {"cleave triangle", StarTier::Strong, {{99, 100}, {1, 4}, {1, 2}}, bare(K::Cleave, U::Triangle), R::Legendary},
        // A draw that needs a second word consumes it, wherever it falls.
        {"second word for e", StarTier::Weak, {{64, 100, true}, {1, 3}, {0, 10}}, fl(K::Damage, U::Circle, 0.1f), R::Common},
        {"second word for g", StarTier::Weak, {{0, 100}, {1, 3}, {3, 10, true}}, fl(K::SpawnRate, U::Circle, 0.1f), R::Common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRng rng = GameRng::from_seed(5);
        const size_t words = script(rng, c.draws);
        const auto [item, rarity] = roll_loot(rng, c.tier);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(rarity, c.rarity);
        // Equal counts show that the roll read neither a word too few nor one too many, which
        // would shift the draws that follow it in a match.
        EXPECT_EQ(rng.index, words);
        EXPECT_EQ(rng.block_counter, 0U);
    }
}

TEST(RollLoot, EffectTableValuesByRarity) {
    struct Row {
        ItemEffectKind kind;
        bool typed;
        std::array<uint32_t, 3> bits;  // Common, Uncommon, Rare
    };
    // Values are kept as raw bits so that float and integer rows share one type and floats must
    // match to the last bit.
    const auto f = [](float a, float b, float c) {
        return std::array<uint32_t, 3>{std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(c)};
    };
    const auto i = [](int32_t a, int32_t b, int32_t c) {
        return std::array<uint32_t, 3>{static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)};
    };
    const std::array<Row, 10> rows{{
        {K::Damage, true, f(0.1f, 0.125f, 0.15f)},
        {K::Speed, true, f(0.1f, 0.125f, 0.15f)},
        {K::Armor, true, i(2, 3, 3)},
        {K::SpawnRate, true, f(0.1f, 0.125f, 0.15f)},
        {K::HitPoints, true, f(0.1f, 0.125f, 0.15f)},
        {K::CircleAttackSpeed, false, f(0.1f, 0.125f, 0.15f)},
        {K::ResourceIncome, false, f(0.1f, 0.125f, 0.15f)},
        {K::Vision, false, f(0.15f, 0.1875f, kRareVision)},
        {K::Hematite, false, i(1000, 1500, 2000)},
        {K::Regeneration, false, i(1, 2, 3)},
    }};
    // e picking each rarity on the Weak tier, and h = 0 for Rare.
    const std::array<std::vector<Draw>, 3> heads{{{{0, 100}}, {{70, 100}}, {{95, 100}, {0, 11}}}};
    // The position of a row is the value of the effect draw, so the order of the rows is tested
    // too. The heads fix the rarity: 0, 70 and 95 fall into the Weak bands that end below 65, 90
    // and 98.
    for (uint32_t g = 0; g < 10; ++g) {
        for (size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE("g " + std::to_string(g) + " rarity " + std::to_string(r));
            std::vector<Draw> draws = heads[r];
            // Type 2 is Triangle. It tells typed effects, which keep it, from untyped ones, which
            // must fall back to Square; a draw of 0 would look the same in both.
            draws.push_back({2, 3});
            draws.push_back({g, 10});
            GameRng rng;
            script(rng, draws);
            const auto [item, rarity] = roll_weak_loot(rng);
            EXPECT_EQ(static_cast<size_t>(rarity), r);
            EXPECT_EQ(item.kind_id, rows[g].kind);
            EXPECT_EQ(item.unit_type, rows[g].typed ? U::Triangle : U::Square);
            EXPECT_EQ(item.value_bits, rows[g].bits[r]);
        }
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(kRareVision), std::bit_cast<uint32_t>(0.225f) + 1);
}

// Seeded streams, checked against a copy stepped by hand through the draws
// that the rolled rarity and effect call for.
TEST(RollLoot, SeededRollsMatchAHandSteppedStream) {
    // Counts rolls by tier and rarity. The last loop asks that each pair occurred at least once,
    // because the Legendary checks would pass unnoticed if no seed reached them: on Weak only 2
    // rolls in 100 should, about 8 of 400.
    std::array<std::array<int, 4>, 3> seen{};
    for (uint64_t seed = 0; seed < 400; ++seed) {
        for (uint8_t tier = 0; tier < 3; ++tier) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " tier " + std::to_string(tier));
            GameRng rng = GameRng::from_seed(seed);
            GameRng hand = rng;
            const auto [item, rarity] = roll_loot(rng, static_cast<StarTier>(tier));
            ++seen[tier][static_cast<size_t>(rarity)];

            const uint32_t e = hand.gen_below(100);
            // Exclusive upper ends of Common, Uncommon and Rare for Weak, Medium and Strong. On
            // Weak e = 89 is Uncommon, 90 is Rare and 98 is Legendary.
            const std::array<std::array<uint32_t, 3>, 3> bands{{{65, 90, 98}, {40, 75, 93}, {15, 45, 80}}};
            const auto& b = bands[tier];
            const Rarity want = e < b[0] ? R::Common : e < b[1] ? R::Uncommon : e < b[2] ? R::Rare : R::Legendary;
            ASSERT_EQ(rarity, want) << "e " << e;
            if (rarity == R::Legendary) {
                const uint32_t x = hand.gen_below(4);
                const std::array<ItemEffectKind, 4> legendary{K::Ballistics, K::Cleave, K::ExtraProjectile, K::Splash};
                EXPECT_EQ(item.kind_id, legendary[x]);
                // Cleave alone takes one more draw, which picks Square or Triangle. The other
                // three store Square, hence no Circle below.
                if (x == 1) {
                    EXPECT_EQ(item.unit_type, hand.gen_below(2) == 0 ? U::Square : U::Triangle);
                }
                EXPECT_NE(item.unit_type, U::Circle);
            } else if (rarity == R::Rare && hand.gen_below(11) == 10) {
                EXPECT_EQ(item, fl(K::CircleRange, U::Square, 0.2f));
            } else {
                const uint32_t t = hand.gen_below(3);
                // The effect's number is not needed, but its word has to be consumed or the copy
                // would lag one draw behind.
                hand.gen_below(10);
                if (item_names_unit_type(item.kind_id)) {
                    EXPECT_EQ(idx(item.unit_type), t);
                } else {
                    EXPECT_EQ(item.unit_type, U::Square);
                }
            }
            // Comparing the whole generators catches a surplus or missing draw even when the item
            // came out right.
            EXPECT_EQ(rng, hand);
        }
    }
    for (const auto& tier : seen)
        for (int count : tier) EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------- texts

TEST(ItemText, EffectTexts) {
    struct Case {
        Item item;
        const char* text;
    };
    // Percentages are value * 100 in 32-bit floats, rounded with halves going to the even side:
    // 0.1875 gives 18.75 and prints 19, 0.125 gives 12.5 and prints 12. The rare vision value
    // lands on exactly 22.5 as a float product, so it prints 22. The plus sign is fixed text, so
    // negative values read +-5.
    const std::vector<Case> cases = {
        {bare(K::ExtraProjectile), "+1 Circle projectile"},
        {bare(K::Ballistics), "Ballistics"},
        {fl(K::Damage, U::Square, 0.1f), "+10% Square damage"},
        {fl(K::Damage, U::Square, 0.125f), "+12% Square damage"},
        {fl(K::Speed, U::Circle, 0.15f), "+15% Circle speed"},
        {in(K::Armor, U::Circle, 2), "+2 Circle armor"},
        {in(K::Armor, U::Triangle, -5), "+-5 Triangle armor"},
        {fl(K::SpawnRate, U::Triangle, 0.1875f), "+19% Triangle spawn rate"},
        {fl(K::HitPoints, U::Square, 0.15f), "+15% Square HP"},
        {fl(K::CircleRange, U::Square, 0.2f), "+20% Circle attack range"},
        {fl(K::CircleAttackSpeed, U::Square, 0.125f), "+12% Circle attack speed"},
        {bare(K::Splash), "Circles deal splash damage on impact"},
        {bare(K::Cleave, U::Square), "Square cleave (cone attack on every hit)"},
        {bare(K::Cleave, U::Triangle), "Triangle cleave (cone attack on every hit)"},
        {fl(K::ResourceIncome, U::Square, 0.1f), "+10% resource income rate"},
        {in(K::Hematite, U::Square, 2000), "+2000 Hematite"},
        {in(K::Regeneration, U::Square, 3), "Units regenerate 3 HP every 30 ticks"},
        {fl(K::Vision, U::Square, 0.15f), "+15% unit vision range"},
        {fl(K::Vision, U::Square, 0.1875f), "+19% unit vision range"},
        {fl(K::Vision, U::Square, kRareVision), "+22% unit vision range"},
        // Products exactly halfway go to the even neighbour.
        {fl(K::Damage, U::Square, 0.025f), "+2% Square damage"},
        {fl(K::Damage, U::Square, 0.035f), "+4% Square damage"},
        {fl(K::Damage, U::Square, 0.005f), "+0% Square damage"},
        {fl(K::Damage, U::Square, 0.995f), "+100% Square damage"},
        {fl(K::Damage, U::Square, 0.0175f), "+2% Square damage"},
        {fl(K::Damage, U::Square, -0.125f), "+-12% Square damage"},
        {fl(K::Damage, U::Square, -0.001f), "+0% Square damage"},
        {fl(K::Damage, U::Square, -0.0f), "+0% Square damage"},
        // The exact 32-bit product, not the decimal one.
        {fl(K::Damage, U::Square, 1e10f), "+999999995904% Square damage"},
    };
    for (const Case& c : cases) EXPECT_EQ(item_effect_text(c.item), c.text);
}

TEST(ItemText, Names) {
    EXPECT_EQ(unit_type_name(U::Square), "Square");
    EXPECT_EQ(unit_type_name(U::Circle), "Circle");
    EXPECT_EQ(unit_type_name(U::Triangle), "Triangle");
    EXPECT_EQ(rarity_name(R::Common), "Common");
    EXPECT_EQ(rarity_name(R::Uncommon), "Uncommon");
    EXPECT_EQ(rarity_name(R::Rare), "Rare");
    EXPECT_EQ(rarity_name(R::Legendary), "Legendary");
    // The casts build the first value past each range: 3 for types, 4 for rarities, 15 for
    // effects. A bad type must throw even when the effect is known.
    EXPECT_THROW(unit_type_name(static_cast<UnitType>(3)), EngineFault);
    EXPECT_THROW(rarity_name(static_cast<Rarity>(4)), EngineFault);
    EXPECT_THROW(item_effect_text(bare(static_cast<ItemEffectKind>(15))), EngineFault);
    EXPECT_THROW(item_effect_text(fl(K::Damage, static_cast<UnitType>(3), 0.1f)), EngineFault);
}

// ---------------------------------------------------------------- apply_item

TEST(ApplyItem, EachKindChangesItsOneField) {
    struct Case {
        Item item;
        Rarity rarity;
        const char* text;
        std::function<void(PlayerBuffs&)> change;
    };
    // Per-type arrays are indexed 0 Square, 1 Circle, 2 Triangle, and multipliers start at 1. The
    // expected values are written as sums, such as 1.0f + 0.1f, so that they are rounded the same
    // way as an added bonus.
    const std::vector<Case> cases = {
        {bare(K::ExtraProjectile), R::Legendary, "+1 Circle projectile (Legendary)", [](PlayerBuffs& b) { b.extra_projectiles = 1; }},
        {bare(K::Ballistics), R::Legendary, "Ballistics (Legendary)", [](PlayerBuffs& b) { b.ballistics = true; }},
        {fl(K::Damage, U::Circle, 0.1f), R::Common, "+10% Circle damage (Common)", [](PlayerBuffs& b) { b.damage_mult[1] = 1.0f + 0.1f; }},
        {fl(K::Speed, U::Triangle, 0.125f), R::Uncommon, "+12% Triangle speed (Uncommon)", [](PlayerBuffs& b) { b.speed_mult[2] = 1.0f + 0.125f; }},
        {in(K::Armor, U::Square, 3), R::Rare, "+3 Square armor (Rare)", [](PlayerBuffs& b) { b.armor[0] = 3; }},
        {fl(K::SpawnRate, U::Circle, 0.15f), R::Rare, "+15% Circle spawn rate (Rare)", [](PlayerBuffs& b) { b.spawn_rate_mult[1] = 1.0f + 0.15f; }},
        {fl(K::HitPoints, U::Triangle, 0.1f), R::Common, "+10% Triangle HP (Common)", [](PlayerBuffs& b) { b.hp_mult[2] = 1.0f + 0.1f; }},
        {fl(K::CircleRange, U::Square, 0.2f), R::Rare, "+20% Circle attack range (Rare)", [](PlayerBuffs& b) { b.circle_range_mult = 1.0f + 0.2f; }},
        {fl(K::CircleAttackSpeed, U::Square, 0.1f), R::Common, "+10% Circle attack speed (Common)", [](PlayerBuffs& b) { b.circle_fire_speed_mult = 1.0f + 0.1f; }},
        {bare(K::Splash), R::Legendary, "Circles deal splash damage on impact (Legendary)", [](PlayerBuffs& b) { b.splash_damage = true; }},
        {bare(K::Cleave, U::Triangle), R::Legendary, "Triangle cleave (cone attack on every hit) (Legendary)", [](PlayerBuffs& b) { b.cleave[2] = true; }},
        {fl(K::ResourceIncome, U::Square, 0.125f), R::Uncommon, "+12% resource income rate (Uncommon)", [](PlayerBuffs& b) { b.resource_rate_mult = 1.0f + 0.125f; }},
        {in(K::Hematite, U::Square, 1000), R::Common, "+1000 Hematite (Common)", [](PlayerBuffs& b) { b.pending_hematite = 1000; }},
        {in(K::Regeneration, U::Square, 2), R::Uncommon, "Units regenerate 2 HP every 30 ticks (Uncommon)", [](PlayerBuffs& b) { b.health_regen = 2; }},
        {fl(K::Vision, U::Square, kRareVision), R::Rare, "+22% unit vision range (Rare)", [](PlayerBuffs& b) { b.vision_mult = 1.0f + kRareVision; }},
    };
    // Stops the test when an effect kind is added without a row here.
    ASSERT_EQ(cases.size(), kItemEffectKindCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlayerBuffs got;
        apply_item(got, c.item, c.rarity);
        PlayerBuffs want;
        want.collected_items = {c.text};
        c.change(want);
        // The comparison covers the whole struct, so an item that also touches some other field
        // fails.
        EXPECT_EQ(got, want);
    }
}

TEST(ApplyItem, TwiceAppliesTwice) {
    PlayerBuffs b;
    const Item item = fl(K::Damage, U::Square, 0.1f);
    apply_item(b, item, R::Common);
    apply_item(b, item, R::Common);
    // Bonuses add to the multiplier and do not compound: two of 10% give about 1.2, not 1.21. The
    // sum is built in the same two steps because float addition rounds at each one.
    const float once = 1.0f + 0.1f;
    EXPECT_EQ(b.damage_mult[0], once + 0.1f);
    EXPECT_EQ(b.collected_items, (std::vector<std::string>{"+10% Square damage (Common)", "+10% Square damage (Common)"}));

    PlayerBuffs c;
    apply_item(c, bare(K::ExtraProjectile), R::Legendary);
    apply_item(c, bare(K::ExtraProjectile), R::Legendary);
    EXPECT_EQ(c.extra_projectiles, 2U);
}

TEST(ApplyItem, SignedFieldsWrapAndProjectilesSaturate) {
    PlayerBuffs b;
    // Each start value sits close to its limit so that one item crosses it. Signed overflow is
    // undefined in C++, so the wrap expected here needs arithmetic that defines it, such as
    // unsigned addition.
    b.armor[1] = INT32_MAX - 1;
    b.armor[2] = INT32_MIN + 1;
    b.pending_hematite = INT32_MAX - 500;
    b.health_regen = INT32_MAX;
    b.extra_projectiles = UINT32_MAX;
    apply_item(b, in(K::Armor, U::Circle, 3), R::Rare);
    apply_item(b, in(K::Armor, U::Triangle, -5), R::Rare);
    apply_item(b, in(K::Hematite, U::Square, 2000), R::Rare);
    apply_item(b, in(K::Regeneration, U::Square, 3), R::Rare);
    apply_item(b, bare(K::ExtraProjectile), R::Legendary);
    // INT32_MAX - 1 plus 3: one step reaches the maximum, the next wraps to INT32_MIN, the third
    // gives INT32_MIN + 1. Hematite spends 500 to reach the maximum and 1 to wrap, which leaves
    // 1499 above the minimum.
    EXPECT_EQ(b.armor[1], INT32_MIN + 1);
    EXPECT_EQ(b.armor[2], INT32_MAX - 3);
    EXPECT_EQ(b.pending_hematite, INT32_MIN + 1499);
    EXPECT_EQ(b.health_regen, INT32_MIN + 2);
    // The unsigned count stays at its maximum, where wrapping would turn it into 0. The item still
    // joins the collected list, which makes five texts for five items.
    EXPECT_EQ(b.extra_projectiles, UINT32_MAX);
    EXPECT_EQ(b.collected_items.size(), 5U);
}

TEST(ApplyItem, BadItemFaultsAndChangesNothing) {
    // One bad part per row. The second shows that the type is checked even for Ballistics, whose
    // text names none.
    const std::vector<std::pair<Item, Rarity>> bad = {
        {fl(K::Damage, static_cast<UnitType>(3), 0.1f), R::Common},
        {bare(K::Ballistics, static_cast<UnitType>(200)), R::Legendary},
        {bare(static_cast<ItemEffectKind>(15)), R::Common},
        {in(K::Armor, U::Square, 2), static_cast<Rarity>(4)},
    };
    for (const auto& [item, rarity] : bad) {
        PlayerBuffs b;
        EXPECT_THROW(apply_item(b, item, rarity), EngineFault);
        // An untouched struct means that all checks come before the first write, the list of
        // collected texts included.
        EXPECT_EQ(b, PlayerBuffs{});
    }
}

// ---------------------------------------------------------------- pickups

namespace {

Unit unit_at(uint8_t owner, float x, float y) {
    Unit u;
    u.owner = owner;
    u.x = x;
    u.y = y;
    return u;
}

DroppedItem drop_at(EntityId id, float x, float y, Item item = fl(K::Damage, U::Square, 0.1f), Rarity r = R::Common) {
    return DroppedItem{id, x, y, item, r};
}

std::vector<EntityId> ids(const std::vector<DroppedItem>& items) {
    std::vector<EntityId> out;
    for (const auto& d : items) out.push_back(d.id);
    return out;
}

// GoogleTest builds a new fixture per test, but within one test the lists and buffs carry over
// from one run() to the next. buffs is indexed by seat, which is the owner of a unit.
struct Pickups : ::testing::Test {
    std::vector<DroppedItem> items;
    std::vector<Unit> units;
    std::array<PlayerBuffs, kMaxSeats> buffs{};
    void run() { pick_up_dropped_items(items, units, buffs); }
};

}  // namespace

TEST_F(Pickups, EarlierUnitInListWinsOverNearer) {
    items = {drop_at(1, 100.0f, 100.0f)};
    // Seat 3 stands 20 away and seat 5 right on the item, both in reach. The order of the unit
    // list decides, so reordering that list changes who gets an item.
    units = {unit_at(3, 120.0f, 100.0f), unit_at(5, 100.0f, 100.0f)};
    run();
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(buffs[3].collected_items, std::vector<std::string>{"+10% Square damage (Common)"});
    EXPECT_TRUE(buffs[5].collected_items.empty());
}

TEST_F(Pickups, RangeIsInclusiveAt25) {
    struct Case {
        float dx, dy;
        bool taken;
    };
    // Reach ends at a squared distance of 625, inclusive: 15 and 20 give 225 + 400 = 625 and
    // count, 18 and 18 give 648 and do not. Comparisons with NaN are false, so a check that skips
    // units beyond range would let the NaN unit collect; it must ask whether the unit is within
    // range.
    const std::vector<Case> cases = {
        {25.0f, 0.0f, true},
        {0.0f, -25.0f, true},
        {15.0f, 20.0f, true},  // squared distance exactly 625
        {25.01f, 0.0f, false},
        {18.0f, 18.0f, false},
        {NAN, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        items = {drop_at(7, 500.0f, 500.0f)};
        units = {unit_at(0, 500.0f + c.dx, 500.0f + c.dy)};
        buffs = {};
        run();
        EXPECT_EQ(items.empty(), c.taken);
        EXPECT_EQ(buffs[0].collected_items.size(), c.taken ? 1U : 0U);
    }
}

TEST_F(Pickups, ItemsLeftKeepOrderAndTakenOnesApplyInListOrder) {
    items = {
        drop_at(10, 0.0f, 0.0f),
        drop_at(11, 1000.0f, 1000.0f, in(K::Armor, U::Circle, 2)),
        drop_at(12, 2000.0f, 0.0f),
        drop_at(13, 1010.0f, 1000.0f, in(K::Hematite, U::Square, 1500), R::Uncommon),
        drop_at(14, 0.0f, 2000.0f),
    };
    // Stands 5 away from items 11 and 13 and far from the others. Taken and left items thus
    // alternate, and closing the gaps must not reorder 10, 12 and 14.
    units = {unit_at(1, 1005.0f, 1000.0f)};
    run();
    EXPECT_EQ(ids(items), (std::vector<EntityId>{10, 12, 14}));
    // One unit collects both items in reach in the same pass.
    EXPECT_EQ(buffs[1].collected_items,
              (std::vector<std::string>{"+2 Circle armor (Common)", "+1500 Hematite (Uncommon)"}));
    EXPECT_EQ(buffs[1].armor[1], 2);
    EXPECT_EQ(buffs[1].pending_hematite, 1500);
}

TEST_F(Pickups, NoUnitsInReachLeavesEverythingAndReusesStorage) {
    items = {drop_at(1, 0.0f, 0.0f), drop_at(2, 50.0f, 50.0f)};
    // Reserved before data() is read, because reserve() may move the storage.
    items.reserve(8);
    const auto* data = items.data();
    const auto before = items;
    units = {unit_at(0, 300.0f, 300.0f)};
    run();
    EXPECT_EQ(items, before);
    units.push_back(unit_at(2, 50.0f, 60.0f));
    run();
    EXPECT_EQ(ids(items), std::vector<EntityId>{1});
    // The same address and capacity show that the list is shortened in its own storage, without a
    // new allocation.
    EXPECT_EQ(items.data(), data);
    EXPECT_EQ(items.capacity(), 8U);
    for (const auto& b : buffs) {
        if (&b != &buffs[2]) {
            EXPECT_EQ(b, PlayerBuffs{});
        }
    }
}

TEST_F(Pickups, OwnerBeyondSeatTableFaults) {
    items = {drop_at(1, 0.0f, 0.0f)};
    // The unit stands on the item, so its owner has to be looked up in buffs; an owner outside the
    // array must fault instead of indexing past it.
    units = {unit_at(8, 0.0f, 0.0f)};
    EXPECT_THROW(run(), EngineFault);
}

TEST_F(Pickups, RarityTravelsFromRollThroughTheMapToTheBuffs) {
    // A Legendary cleave: e = 99, x = 1, side 1.
    GameRng rng;
    script(rng, {{99, 100}, {1, 4}, {1, 2}});
    const auto [item, rarity] = roll_loot(rng, StarTier::Medium);
    items = {DroppedItem{42, 10.0f, 10.0f, item, rarity}};
    EXPECT_EQ(items[0].rarity, R::Legendary);
    units = {unit_at(4, 10.0f, 10.0f)};
    run();
    EXPECT_EQ(buffs[4].collected_items,
              std::vector<std::string>{"Triangle cleave (cone attack on every hit) (Legendary)"});
    EXPECT_TRUE(buffs[4].cleave[2]);
}

TEST(ItemFields, KindsNameTheirFields) {
    for (uint8_t k = 0; k < kItemEffectKindCount; ++k) {
        const auto kind = static_cast<ItemEffectKind>(k);
        // Written with raw numbers, so renumbering an effect kind fails here. Kinds 0, 1, 9 and 10
        // carry neither an integer nor a float; 10 is the one among them that still names a type.
        const bool typed = k >= 2 && (k <= 6 || k == 10);
        const bool is_int = k == 4 || k == 12 || k == 13;
        const bool is_float = !is_int && k != 0 && k != 1 && k != 9 && k != 10;
        EXPECT_EQ(item_names_unit_type(kind), typed) << int(k);
        EXPECT_EQ(item_value_is_int(kind), is_int) << int(k);
        EXPECT_EQ(item_value_is_float(kind), is_float) << int(k);
    }
}
