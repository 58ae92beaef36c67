/*
 * Copies the parts of a match that one seat may know into a flat record, and turns such a record
 * into compact JSON. build_bot_obs_into takes the seat's current visibility grid, filters the
 * entity lists through it, and has the per-entity converters drop what an enemy would hide.
 * Contested flags are computed afterwards in one pass over the finished node list. The serializers
 * read only the record, never the match, so hiding has to be complete before they run. The element
 * writers fill raw space reserved from the JsonWriter and hand it back by committing the end
 * pointer.
 */
#include "bot_obs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <xmmintrin.h>

#include "convert.h"
#include "float_text.h"
#include "game.h"
#include "json.h"

namespace quillmar {

namespace {

// Squared radius within which a unit presses on a resource node.
constexpr float kContestRadiusSq = 14400.0f;

// The visibility test over one seat's grid of this tick (never the explored
// grid).
struct SeatSight {
    // Refers to the grid inside the Game, so a SeatSight must not outlive that Game or a change to
    // its grids.
    const std::vector<uint8_t>& cells;
    uint64_t width;
    uint64_t height;
    float cell_size;

    // Cells are stored row by row. With a cell size of 32 and a width of 10, the point (70, 40) is
    // in column 2 of row 1, which is index 12.
    bool sees(float x, float y) const {
        if (cells.empty()) return true;
        const uint64_t row = f2u64(y / cell_size);
        const uint64_t col = f2u64(x / cell_size);
        // The column needs its own test: at col == width the index would land on the first cell of
        // the next row.
        if (row >= height || col >= width) return false;
        const uint64_t i = col + row * width;
        // A grid with fewer cells than width times height hides the points it does not cover.
        return i < cells.size() && cells[i] != 0;
    }
};

// A seat without a grid is caught here by at_checked, before any cell is read.
SeatSight sight_of(const Game& game, uint64_t seat) {
    const VisibilityGrid& grid = at_checked(game.visible, seat, "seat");
    return SeatSight{grid.cells, game.map.grid_width, game.map.grid_height, game.map.cell_size};
}

// The value goes to the field its kind uses; the other stays 0.
DroppedItemObs dropped_item(const DroppedItem& d) {
    DroppedItemObs o;
    o.id = d.id;
    o.x = d.x;
    o.y = d.y;
    o.kind_id = static_cast<uint8_t>(d.item.kind_id);
    // For kinds that name no unit type the field keeps its default of 255.
    if (item_names_unit_type(d.item.kind_id)) o.unit_type = static_cast<uint8_t>(d.item.unit_type);
    if (item_value_is_float(d.item.kind_id)) o.value_f = d.item.value_f();
    if (item_value_is_int(d.item.kind_id)) o.value_i = d.item.value_i();
    o.rarity = static_cast<uint8_t>(d.rarity);
    return o;
}

// Every node's contested flag, as node_contested gives it, in one pass over
// the units for up to 32 nodes at a time: each unit is tested against four
// nodes per instruction (the same float operations as the single test, so
// the same answers, NaN never near) and only the nodes it is near are
// looked at further.
void mark_contested(const std::vector<Unit>& units, std::vector<ResourceNodeObs>& nodes) {
    // Must not exceed 32, because `near` and `contested` hold one bit per node of the block. 40
    // nodes take two passes, of 32 and 8.
    constexpr size_t kBlock = 32;
    const __m128 radius = _mm_set1_ps(kContestRadiusSq);
    for (size_t base = 0; base < nodes.size(); base += kBlock) {
        const size_t count = std::min(kBlock, nodes.size() - base);
        // Rounds up, so 5 nodes take 2 groups and the last three lanes of the second hold NaN.
        const size_t groups = (count + 3) / 4;
        // _mm_load_ps needs 16-byte alignment; stepping by four floats keeps it for every group.
        alignas(16) float nx[kBlock];
        alignas(16) float ny[kBlock];
        // Wider than the 8-bit owner, so that -1 cannot be mistaken for a seat.
        std::array<int, kBlock> first;  // the owner of the first unit near, or -1
        uint32_t contested = 0;
        for (size_t k = 0; k < kBlock; ++k) {
            // Unused lanes are never near.
            nx[k] = k < count ? nodes[base + k].x : std::numeric_limits<float>::quiet_NaN();
            ny[k] = k < count ? nodes[base + k].y : std::numeric_limits<float>::quiet_NaN();
            first[k] = -1;
        }
        for (const Unit& u : units) {
            const __m128 ux = _mm_set1_ps(u.x);
            const __m128 uy = _mm_set1_ps(u.y);
            uint32_t near = 0;
            for (size_t g = 0; g < groups; ++g) {
                const __m128 dx = _mm_sub_ps(ux, _mm_load_ps(nx + 4 * g));
                const __m128 dy = _mm_sub_ps(uy, _mm_load_ps(ny + 4 * g));
                const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
                // The four comparison results become bits 4g to 4g + 3, so bit k stands for node k
                // of the block: lane 2 of group 1 gives bit 6. The comparison is inclusive, and
                // false for NaN.
                near |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmple_ps(d2, radius))) << (4 * g);
            }
            // Visits the set bits from the lowest up; near & (near - 1) clears the one just
            // handled, so 0b1010 yields nodes 1 and 3.
            for (; near != 0; near &= near - 1) {
                const auto k = static_cast<size_t>(std::countr_zero(near));
                // Remembering one owner is enough: a node is contested as soon as any later unit
                // near it has a different one, while more units of the same owner change nothing.
                if (first[k] < 0) {
                    first[k] = u.owner;
                } else if (first[k] != u.owner) {
                    contested |= uint32_t{1} << k;
                }
            }
        }
        for (size_t k = 0; k < count; ++k) nodes[base + k].contested = (contested >> k & 1) != 0;
    }
}

}  // namespace

UnitObs unit_obs(const Unit& u, bool own) {
    // The values are matched to the fields by position, so reordering the first six members of
    // UnitObs would silently mix them up.
    UnitObs o{u.id, u.x, u.y, static_cast<uint8_t>(u.unit_type), u.hp, at_checked(kUnitBaseHp, idx(u.unit_type), "unit type")};
    o.owner = u.owner;
    o.facing = u.facing;
    if (!own) return o;  // orders stay hidden: no target, no destination
    // A unit that only moves also counts: has_target is then true while target_id stays -1.
    o.has_target = u.destination.has_value() || u.target.has_value();
    o.attack_moving = u.attack_moving;
    if (u.target) o.target_id = *u.target;
    if (u.destination) {
        o.dest_x = u.destination->x;
        o.dest_y = u.destination->y;
    }
    return o;
}

BuildingObs building_obs(const Building& b, bool own) {
    BuildingObs o;
    o.id = b.id;
    o.x = b.x;
    o.y = b.y;
    o.kind = static_cast<uint8_t>(b.kind);
    o.hp = b.hp;
    o.max_hp = building_max_hp(b.kind);
    o.owner = b.owner;
    // The owner is set before this return, so enemy buildings carry it too; the fields below keep
    // their zero defaults.
    if (!own) return o;  // production state and upgrades stay hidden
    o.spawn_toggle = b.spawn_toggle;
    o.spawn_progress = b.spawn_progress;
    o.upgrades = b.upgrades;
    return o;
}

// The single-point form of mark_contested; a change to the distance test in one has to be made in
// the other. It stops at the first unit of a second owner: near units owned by 2, 2 and 5 give
// true at the third.
bool node_contested(const std::vector<Unit>& units, float x, float y) {
    bool any = false;
    uint8_t first = 0;
    for (const Unit& u : units) {
        const float dx = u.x - x;
        const float dy = u.y - y;
        // The limit is inclusive: offsets of 72 and 96 give 5184 + 9216 = 14400, which is near.
        // The negated form also skips NaN distances, which a plain `>` would let through.
        if (!(dx * dx + dy * dy <= kContestRadiusSq)) continue;
        if (!any) {
            any = true;
            first = u.owner;
        } else if (u.owner != first) {
            return true;
        }
    }
    return false;
}

bool obs_visible(const Game& game, uint64_t seat, float x, float y) { return sight_of(game, seat).sees(x, y); }

void build_bot_obs_into(const Game& game, uint64_t seat, BotGameObs& out) {
    // Tested at full width, ahead of the narrowing below, where 256 would turn into seat 0.
    if (seat >= kMaxSeats) fault("seat index out of range");
    const SeatSight sight = sight_of(game, seat);
    const auto own = static_cast<uint8_t>(seat);

    out.tick = game.tick;
    out.player_slot = own;
    out.resources = game.resources[seat];

    out.my_units.clear();
    for (const Unit& u : game.units)
        if (u.owner == own) out.my_units.push_back(unit_obs(u, true));
    out.my_buildings.clear();
    for (const Building& b : game.buildings)
        if (b.owner == own) out.my_buildings.push_back(building_obs(b, true));
    out.enemy_units.clear();
    for (const Unit& u : game.units)
        if (u.owner != own && sight.sees(u.x, u.y)) out.enemy_units.push_back(unit_obs(u, false));
    out.enemy_buildings.clear();
    for (const Building& b : game.buildings)
        if (b.owner != own && sight.sees(b.x, b.y)) out.enemy_buildings.push_back(building_obs(b, false));
    out.stars.clear();
    for (const Star& s : game.stars)
        if (sight.sees(s.x, s.y))
            out.stars.push_back(StarObs{s.id, s.x, s.y, s.hp, s.max_hp, static_cast<uint8_t>(s.tier)});
    out.dropped_items.clear();
    for (const DroppedItem& d : game.dropped_items)
        if (sight.sees(d.x, d.y)) out.dropped_items.push_back(dropped_item(d));
    // Nodes skip the sight test, so richness and controller are current even where the seat sees
    // nothing. The contested flag is a placeholder until mark_contested runs on the complete list.
    out.resource_nodes.clear();
    for (const ResourceNode& n : game.map.resource_nodes)
        out.resource_nodes.push_back(ResourceNodeObs{n.x, n.y, n.richness, n.controlled_by, false});
    mark_contested(game.units, out.resource_nodes);

    out.items_collected = sat_narrow<uint32_t>(game.buffs[seat].collected_items.size());
    out.game_over = game.outcome != kOutcomeRunning;
    // A match that ended in any way other than a win reports game_over as true with winner_slot
    // -1.
    out.winner_slot = game.outcome == kOutcomeWon ? sat_narrow<int8_t>(game.winner) : int8_t{-1};
    // Scores cover the seats in play only. With 4 players, seat 6 gets a list of four scores and a
    // my_score of 0.
    const size_t seats = std::min(game.num_players, kMaxSeats);
    out.scores.assign(game.scores.begin(), game.scores.begin() + static_cast<std::ptrdiff_t>(seats));
    out.my_score = seat < seats ? game.scores[seat] : 0;
    out.elapsed_ticks = game.tick;
}

// Starts from an empty record on each call, so its lists are allocated anew; repeated callers can
// keep a record and use build_bot_obs_into.
BotGameObs build_bot_obs(const Game& game, uint64_t seat) {
    BotGameObs obs;
    build_bot_obs_into(game, seat, obs);
    return obs;
}

namespace {

template <typename T, typename Write>
void list(JsonWriter& w, std::string_view key, const std::vector<T>& items, Write write) {
    w.key(key);
    w.array(items, write);
}

}  // namespace

// Each element object is written whole: fixed key texts with their
// punctuation, values straight after them, one capacity check per object.
// The largest, a unit, is 129 bytes of keys and punctuation, five floats,
// six integers and two booleans: at most 505 bytes.
constexpr size_t kElementRoom = 640;

using json_detail::put;
using json_detail::put_bool;
using json_detail::write_integer;

// Each put or write call returns the position after its text, so `p` must be passed on through
// every step. A new field has to be counted against kElementRoom, since the room is checked just
// once, at the start.
void serialize_unit_obs(JsonWriter& w, const UnitObs& u) {
    char* p = w.raw(kElementRoom);
    p = write_integer(put(p, "{\"id\":"), uint64_t{u.id});
    p = write_float_text(put(p, ",\"x\":"), u.x);
    p = write_float_text(put(p, ",\"y\":"), u.y);
    p = write_integer(put(p, ",\"unit_type\":"), uint64_t{u.unit_type});
    p = write_integer(put(p, ",\"hp\":"), int64_t{u.hp});
    p = write_integer(put(p, ",\"max_hp\":"), int64_t{u.max_hp});
    p = put_bool(put(p, ",\"has_target\":"), u.has_target);
    p = put_bool(put(p, ",\"attack_moving\":"), u.attack_moving);
    p = write_integer(put(p, ",\"owner\":"), uint64_t{u.owner});
    p = write_float_text(put(p, ",\"facing\":"), u.facing);
    p = write_integer(put(p, ",\"target_id\":"), u.target_id);
    p = write_float_text(put(p, ",\"dest_x\":"), u.dest_x);
    p = write_float_text(put(p, ",\"dest_y\":"), u.dest_y);
    *p++ = '}';
    w.commit_raw(p);
}

void serialize_building_obs(JsonWriter& w, const BuildingObs& b) {
    // The first upgrade is written outside the loop because it takes no comma, which needs at
    // least one entry to exist.
    static_assert(kUpgradeKindCount > 0);
    char* p = w.raw(kElementRoom);
    p = write_integer(put(p, "{\"id\":"), uint64_t{b.id});
    p = write_float_text(put(p, ",\"x\":"), b.x);
    p = write_float_text(put(p, ",\"y\":"), b.y);
    p = write_integer(put(p, ",\"kind\":"), uint64_t{b.kind});
    p = write_integer(put(p, ",\"hp\":"), int64_t{b.hp});
    p = write_integer(put(p, ",\"max_hp\":"), int64_t{b.max_hp});
    p = put_bool(put(p, ",\"spawn_toggle\":"), b.spawn_toggle);
    p = write_integer(put(p, ",\"spawn_progress\":"), uint64_t{b.spawn_progress});
    p = write_integer(put(p, ",\"upgrades\":["), uint64_t{b.upgrades[0]});
    // Levels 2, 0, 1 come out as [2,0,1]. Each further upgrade kind can add 11 bytes, a comma and
    // ten digits, to the object's size.
    for (size_t k = 1; k < b.upgrades.size(); ++k) p = write_integer(put(p, ","), uint64_t{b.upgrades[k]});
    p = write_integer(put(p, "],\"owner\":"), uint64_t{b.owner});
    *p++ = '}';
    w.commit_raw(p);
}

void serialize_resource_node_obs(JsonWriter& w, const ResourceNodeObs& n) {
    char* p = w.raw(kElementRoom);
    p = write_float_text(put(p, "{\"x\":"), n.x);
    p = write_float_text(put(p, ",\"y\":"), n.y);
    p = write_float_text(put(p, ",\"richness\":"), n.richness);
    p = put(p, ",\"controlled_by\":");
    // Tests whether a controller is present, not its value: seat 0 is written as 0, and only an
    // uncontrolled node as null.
    p = n.controlled_by ? write_integer(p, uint64_t{*n.controlled_by}) : put(p, "null");
    p = put_bool(put(p, ",\"contested\":"), n.contested);
    *p++ = '}';
    w.commit_raw(p);
}

void serialize_star_obs(JsonWriter& w, const StarObs& s) {
    char* p = w.raw(kElementRoom);
    p = write_integer(put(p, "{\"id\":"), uint64_t{s.id});
    p = write_float_text(put(p, ",\"x\":"), s.x);
    p = write_float_text(put(p, ",\"y\":"), s.y);
    p = write_integer(put(p, ",\"hp\":"), int64_t{s.hp});
    p = write_integer(put(p, ",\"max_hp\":"), int64_t{s.max_hp});
    p = write_integer(put(p, ",\"tier\":"), uint64_t{s.tier});
    *p++ = '}';
    w.commit_raw(p);
}

// Both value fields are written for every kind, so a reader needs kind_id to tell which one
// counts.
void serialize_dropped_item_obs(JsonWriter& w, const DroppedItemObs& d) {
    char* p = w.raw(kElementRoom);
    p = write_integer(put(p, "{\"id\":"), uint64_t{d.id});
    p = write_float_text(put(p, ",\"x\":"), d.x);
    p = write_float_text(put(p, ",\"y\":"), d.y);
    p = write_integer(put(p, ",\"kind_id\":"), uint64_t{d.kind_id});
    p = write_integer(put(p, ",\"unit_type\":"), uint64_t{d.unit_type});
    p = write_float_text(put(p, ",\"value_f\":"), d.value_f);
    p = write_integer(put(p, ",\"value_i\":"), int64_t{d.value_i});
    p = write_integer(put(p, ",\"rarity\":"), uint64_t{d.rarity});
    *p++ = '}';
    w.commit_raw(p);
}

void serialize_bot_game_obs(const BotGameObs& obs, std::string& out) {
    JsonWriter w(out);
    w.begin_object();
    w.key("tick"); w.u64(obs.tick);
    w.key("player_slot"); w.u64(obs.player_slot);
    w.key("resources"); w.i64(obs.resources);
    list(w, "my_units", obs.my_units, serialize_unit_obs);
    list(w, "my_buildings", obs.my_buildings, serialize_building_obs);
    // Enemies go through the same writers as own entities, so every key is present and hidden ones
    // show the record's defaults, such as a target_id of -1.
    list(w, "enemy_units", obs.enemy_units, serialize_unit_obs);
    list(w, "enemy_buildings", obs.enemy_buildings, serialize_building_obs);
    list(w, "resource_nodes", obs.resource_nodes, serialize_resource_node_obs);
    list(w, "stars", obs.stars, serialize_star_obs);
    list(w, "dropped_items", obs.dropped_items, serialize_dropped_item_obs);
    w.key("items_collected"); w.u64(obs.items_collected);
    w.key("game_over"); w.boolean(obs.game_over);
    // Written as signed because -1 stands for no winner.
    w.key("winner_slot"); w.i64(obs.winner_slot);
    list(w, "scores", obs.scores, json_u64);
    w.key("my_score"); w.u64(obs.my_score);
    w.key("elapsed_ticks"); w.u64(obs.elapsed_ticks);
    w.end_object();
}

std::string serialize_bot_game_obs(const BotGameObs& obs) {
    std::string out;
    serialize_bot_game_obs(obs, out);
    return out;
}

}  // namespace quillmar
