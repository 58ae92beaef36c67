// The one-pass observation writers and the contested-node pass against the
// plain forms they replace: the token-by-token writer and node_contested.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bot_obs.h"
#include "json.h"
#include "rng.h"
#include "test_support.h"

namespace quillmar {
namespace {

using L = std::numeric_limits<float>;

// The element writers as they were written token by token.
void unit_tokens(JsonWriter& w, const UnitObs& u) {
    // The keys, their order and the number type of each value are all part of what is compared, so
    // a field added to or moved in only one of the two writers makes the unit comparisons fail.
    w.begin_object();
    w.key("id"); w.u64(u.id);
    w.key("x"); w.f32(u.x);
    w.key("y"); w.f32(u.y);
    w.key("unit_type"); w.u64(u.unit_type);
    w.key("hp"); w.i64(u.hp);
    w.key("max_hp"); w.i64(u.max_hp);
    w.key("has_target"); w.boolean(u.has_target);
    w.key("attack_moving"); w.boolean(u.attack_moving);
    w.key("owner"); w.u64(u.owner);
    w.key("facing"); w.f32(u.facing);
    // Written as a signed 64-bit number: the test sends both -1 and INT64_MIN through it.
    w.key("target_id"); w.i64(u.target_id);
    w.key("dest_x"); w.f32(u.dest_x);
    w.key("dest_y"); w.f32(u.dest_y);
    w.end_object();
}

void building_tokens(JsonWriter& w, const BuildingObs& b) {
    w.begin_object();
    w.key("id"); w.u64(b.id);
    w.key("x"); w.f32(b.x);
    w.key("y"); w.f32(b.y);
    w.key("kind"); w.u64(b.kind);
    w.key("hp"); w.i64(b.hp);
    w.key("max_hp"); w.i64(b.max_hp);
    w.key("spawn_toggle"); w.boolean(b.spawn_toggle);
    w.key("spawn_progress"); w.u64(b.spawn_progress);
    // A nested array in the middle of the object: the one-pass writer has to get the separators
    // right between the levels and again before the owner key that follows.
    w.key("upgrades"); w.begin_array();
    for (const uint32_t level : b.upgrades) w.u64(level);
    w.end_array();
    w.key("owner"); w.u64(b.owner);
    w.end_object();
}

void node_tokens(JsonWriter& w, const ResourceNodeObs& n) {
    w.begin_object();
    w.key("x"); w.f32(n.x);
    w.key("y"); w.f32(n.y);
    w.key("richness"); w.f32(n.richness);
    w.key("controlled_by");
    // The key is written in both cases, so a node without a controller reads as null instead of
    // lacking the field.
    if (n.controlled_by) {
        w.u64(*n.controlled_by);
    } else {
        w.null();
    }
    w.key("contested"); w.boolean(n.contested);
    w.end_object();
}

void star_tokens(JsonWriter& w, const StarObs& s) {
    w.begin_object();
    w.key("id"); w.u64(s.id);
    w.key("x"); w.f32(s.x);
    w.key("y"); w.f32(s.y);
    w.key("hp"); w.i64(s.hp);
    w.key("max_hp"); w.i64(s.max_hp);
    w.key("tier"); w.u64(s.tier);
    w.end_object();
}

void item_tokens(JsonWriter& w, const DroppedItemObs& d) {
    w.begin_object();
    w.key("id"); w.u64(d.id);
    w.key("x"); w.f32(d.x);
    w.key("y"); w.f32(d.y);
    w.key("kind_id"); w.u64(d.kind_id);
    w.key("unit_type"); w.u64(d.unit_type);
    // Both value fields are written whatever the kind, so the object has the same keys for every
    // item.
    w.key("value_f"); w.f32(d.value_f);
    w.key("value_i"); w.i64(d.value_i);
    w.key("rarity"); w.u64(d.rarity);
    w.end_object();
}

// Each record written both ways, alone and as the second of a list (the
// separator), must give the same bytes.
template <typename T>
void expect_same(void (*fast)(JsonWriter&, const T&), void (*tokens)(JsonWriter&, const T&), const T& v) {
    // Runs one writer over the same value three times: first on its own, then twice inside an
    // array, where the second record needs a comma before it. The result is only compared as
    // bytes, so it need not be a single JSON document.
    const auto both = [&](auto write) {
        return json_text([&](JsonWriter& w) {
            write(w, v);
            w.begin_array();
            write(w, v);
            write(w, v);
            w.end_array();
        });
    };
    EXPECT_EQ(both(fast), both(tokens));
}

TEST(ObsWriter, ElementsMatchTheTokenWriterAtExtremes) {
    // The longest texts: the widest float and integer in every field.
    const float wide = -L::max();
    // For signed fields the minimum is the longest text, since it carries a sign: INT32_MIN takes
    // 11 characters and INT64_MIN takes 20.
    UnitObs u{UINT32_MAX, wide, wide, 255, INT32_MIN, INT32_MIN, true, true, 255, wide, INT64_MIN, wide, wide};
    expect_same(serialize_unit_obs, unit_tokens, u);
    // The values a number writer may treat specially: NaN and infinity, which JSON has no number
    // for, negative zero, and the smallest subnormal.
    u = UnitObs{0, L::quiet_NaN(), L::infinity(), 0, 0, 0, false, false, 0, -0.0f, -1, L::denorm_min(), 1e-4f};
    expect_same(serialize_unit_obs, unit_tokens, u);
    u = UnitObs{30, 2068.0015f, 873.8906f, 2, 100, 100, false, true, 1, -0.55618167f, 17, -1.0f, 1250.0f};
    expect_same(serialize_unit_obs, unit_tokens, u);

    BuildingObs b{UINT32_MAX, wide, wide, 255, INT32_MIN, INT32_MIN, true, UINT32_MAX, {}, 255};
    // Fills every slot, so the test need not know how many upgrade levels there are.
    b.upgrades.fill(UINT32_MAX);
    expect_same(serialize_building_obs, building_tokens, b);
    expect_same(serialize_building_obs, building_tokens, BuildingObs{});

    expect_same(serialize_resource_node_obs, node_tokens, ResourceNodeObs{wide, wide, wide, uint8_t{255}, true});
    // With the record above, which has a controller of 255, this covers both the number and the
    // null branch of controlled_by.
    expect_same(serialize_resource_node_obs, node_tokens, ResourceNodeObs{1.0f, 0.5f, 1.75f, std::nullopt, false});
    expect_same(serialize_star_obs, star_tokens, StarObs{UINT32_MAX, wide, wide, INT32_MIN, INT32_MIN, 255});
    expect_same(serialize_dropped_item_obs, item_tokens,
                DroppedItemObs{UINT32_MAX, wide, wide, 255, 255, wide, INT32_MIN, 255});
}

// More nodes than one pass takes, units of three seats scattered over and
// near them, some at NaN: each node's flag is node_contested's.
TEST(ObsWriter, ContestedFlagsMatchTheSingleNodeTest) {
    // Three seats, to match the owners 0 to 2 that gen_below(3) draws below.
    Game g = testing::empty_flat_game(3);
    GameRng rng = GameRng::from_seed(11);
    for (int k = 0; k < 70; ++k)
        g.map.resource_nodes.push_back(
            ResourceNode{rng.gen_range_f32(0.0f, 2500.0f), rng.gen_range_f32(0.0f, 2500.0f), 1.0f, std::nullopt});
    for (int k = 0; k < 300; ++k) {
        const ResourceNode& n = g.map.resource_nodes[rng.gen_below(70)];
        const float x = n.x + rng.gen_range_f32(-150.0f, 150.0f);
        // NaN goes to k = 0, 37, 74 and so on up to 296, nine units in all. Their y draws nothing
        // from the generator, so changing the 37 also shifts every later random position.
        const float y = k % 37 == 0 ? std::numeric_limits<float>::quiet_NaN() : n.y + rng.gen_range_f32(-150.0f, 150.0f);
        testing::add_unit(g, static_cast<uint8_t>(rng.gen_below(3)), UnitType::Square, x, y);
    }
    const BotGameObs obs = build_bot_obs(g, 0);
    // Checked with ASSERT because the loop below indexes the observation by the map's node index;
    // it relies on both lists having the same length and order.
    ASSERT_EQ(obs.resource_nodes.size(), 70u);
    size_t contested = 0;
    for (size_t k = 0; k < 70; ++k) {
        const ResourceNode& n = g.map.resource_nodes[k];
        EXPECT_EQ(obs.resource_nodes[k].contested, node_contested(g.units, n.x, n.y)) << "node " << k;
        contested += obs.resource_nodes[k].contested ? 1 : 0;
    }
    // Both answers occur, or the comparison shows little.
    EXPECT_GT(contested, 5u);
    // Together with the bound above, 6 to 64 contested nodes out of 70 pass.
    EXPECT_LT(contested, 65u);
}

}  // namespace
}  // namespace quillmar
