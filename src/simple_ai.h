// The built-in AI: one decision every fourth tick for each seat it drives.
// It draws no random numbers and walks every list in its stored order, so the
// same match and state give the same commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "command.h"
#include "entity.h"
#include "map.h"
#include "types.h"

namespace quillmar {

struct Game;

struct AiGroup {
    std::vector<EntityId> members;  // in the order the units were picked
    Vec2 target;
    uint32_t started_tick = 0;
};

// (own-unit index, key) of the selection helpers.
using AiCandidate = std::pair<size_t, float>;

// Positions (and types) of a list of units copied side by side, so the
// pairwise scans of a decision read packed floats.
struct PackedUnits {
    std::vector<float> x;
    std::vector<float> y;
    std::vector<UnitType> type;
    size_t size() const { return x.size(); }
    void clear() {
        x.clear();
        y.clear();
        type.clear();
    }
    void push(const Unit& u) {
        x.push_back(u.x);
        y.push_back(u.y);
        type.push_back(u.unit_type);
    }
};

// The same positions bucketed by square cells of 128 (a power of two, so the
// cell of a point is exact), clamped to the world's cells: answers "is any
// unit within r" for r up to the cell size by looking at 3 x 3 cells. It
// serves only such order-free tests, so it cannot change what is decided.
inline constexpr float kAiBucketSize = 128.0f;
struct AiBuckets {
    int64_t cols = 0;
    int64_t rows = 0;
    std::vector<uint32_t> start;  // cols * rows + 1 offsets
    std::vector<uint32_t> cell;   // per unit: its cell
    std::vector<float> x;         // positions, cell after cell
    std::vector<float> y;
};
void build_buckets(const PackedUnits& units, float world_width, float world_height, AiBuckets& out);
// Whether any bucketed unit lies within the radius (at most the cell size).
bool any_unit_near(const AiBuckets& buckets, Vec2 point, float radius_sq);

// A resource node of the decision's distance-ordered node list.
struct AiNodeEntry {
    size_t node = 0;  // index in the map's node list
    float distance = 0.0f;  // from home
};

// (node entry index, priority) of the garrison step.
using GarrisonCandidate = std::pair<size_t, int32_t>;

// Working lists of one decision, kept between decisions for their capacity;
// nothing in them carries meaning from one decision to the next.
struct AiWork {
    std::vector<uint32_t> own_units;      // indices into the Game's units
    std::vector<uint32_t> own_buildings;  // indices into the Game's buildings
    std::vector<uint32_t> targets;        // buildings
    std::vector<uint32_t> enemy_units;
    std::vector<uint32_t> visible_enemy_units;
    std::vector<uint32_t> visible_targets;
    PackedUnits enemies;          // enemy_units, packed
    PackedUnits visible_enemies;  // visible_enemy_units, packed
    AiBuckets enemy_buckets;      // enemies, bucketed
    // Answer the order-free tests by scanning every unit, as the buckets
    // must agree with (a reference for tests).
    bool direct_scans = false;
    std::vector<uint8_t> assigned;  // per own unit
    std::vector<uint8_t> marked;    // per own unit: a member of the group being ordered
    // Own units by id: own_slot[id] = own-unit index + 1, 0 for other ids.
    // Ids are handed out densely from the match's counter; should one lie
    // beyond the table's bound, own_ids (sorted) answers instead.
    std::vector<uint32_t> own_slot;
    std::vector<std::pair<EntityId, uint32_t>> own_ids;  // (id, own-unit index)
    bool own_ids_sorted = false;
    std::vector<size_t> taken;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> candidates;  // buildings
    std::vector<AiNodeEntry> nodes;
    std::vector<int32_t> wanted;
    std::vector<int32_t> present;
    std::vector<GarrisonCandidate> garrison;
    std::vector<std::pair<uint32_t, float>> stars;  // (star index, squared distance from home)
    // Member lists of dropped groups, kept for the next group's capacity.
    std::vector<EntityId> spare_attack_members;
    std::vector<EntityId> spare_raid_members;
};

// Per-seat memory of the AI; lives as long as its match.
struct AiState {
    std::vector<uint8_t> mask_scratch;
    std::vector<AiCandidate> candidate_scratch;
    std::optional<AiGroup> attack_group;
    std::optional<AiGroup> raid_group;
    std::optional<EntityId> scout;
    uint32_t next_composition_tick = 0;
    std::optional<BuildingKind> composition;
    uint64_t waypoint_index = 0;
    AiWork work;
};

// One entry per seat below `num_players`: a fresh state for every listed
// seat, none elsewhere; seats at or beyond the count are ignored.
std::vector<std::optional<AiState>> new_ai_states(std::span<const uint64_t> ai_seats, size_t num_players);

// One decision for `seat`, appended to `out` in emission order. Refreshes the
// seat's fog of war and changes nothing else in the match.
void append_ai_commands(Game& game, size_t seat, AiState& state, std::vector<PlayerCommand>& out);
std::vector<PlayerCommand> generate_ai_commands(Game& game, size_t seat, AiState& state);

// The upgrade plan of a seat below the rich threshold, walked from the top at
// every decision: which key building, which upgrade, up to which level.
enum class AiRole : uint8_t { Hematite, Primary, Secondary };
struct AiPlanRow {
    UpgradeKind upgrade;
    AiRole building;
    uint32_t cap;
};
inline constexpr std::array<AiPlanRow, 18> AI_UPGRADE_PLAN{{
    {UpgradeKind::MiningRate, AiRole::Hematite, 1},    {UpgradeKind::WeaponDamage, AiRole::Primary, 1},
    {UpgradeKind::MiningRate, AiRole::Hematite, 2},    {UpgradeKind::WeaponDamage, AiRole::Primary, 2},
    {UpgradeKind::MiningRate, AiRole::Hematite, 3},    {UpgradeKind::WeaponDamage, AiRole::Primary, 3},
    {UpgradeKind::MiningRate, AiRole::Hematite, 4},    {UpgradeKind::Armor, AiRole::Primary, 2},
    {UpgradeKind::WeaponDamage, AiRole::Secondary, 1}, {UpgradeKind::MiningRate, AiRole::Hematite, 5},
    {UpgradeKind::WeaponDamage, AiRole::Primary, 4},   {UpgradeKind::MoveSpeed, AiRole::Primary, 2},
    {UpgradeKind::WeaponDamage, AiRole::Secondary, 2}, {UpgradeKind::MiningRate, AiRole::Hematite, 6},
    {UpgradeKind::Armor, AiRole::Primary, 3},          {UpgradeKind::WeaponDamage, AiRole::Primary, 5},
    {UpgradeKind::MoveSpeed, AiRole::Primary, 3},      {UpgradeKind::WeaponDamage, AiRole::Secondary, 3},
}};

// Whether a building of this kind takes the upgrade at all.
bool upgrade_allowed(BuildingKind kind, UpgradeKind upgrade);

// ---- Unit selection and list filters --------------------------------------
// Filters append indices into the Game's lists to `out` (cleared first), in
// list order.

void own_units(const std::vector<Unit>& units, uint8_t seat, std::vector<uint32_t>& out);
void enemy_units(const std::vector<Unit>& units, uint8_t seat, std::vector<uint32_t>& out);
void seat_buildings(const std::vector<Building>& buildings, uint8_t seat, std::vector<uint32_t>& out);
void enemy_buildings(const std::vector<Building>& buildings, uint8_t seat, std::vector<uint32_t>& out);
void visible_enemy_units(const Game& game, std::span<const uint8_t> grid, std::span<const uint32_t> units,
                         std::vector<uint32_t>& out);
void visible_buildings(const Game& game, std::span<const uint8_t> grid, std::span<const uint32_t> buildings,
                       std::vector<uint32_t>& out);
// (star index, squared distance to the point) of the stars within the radius.
void stars_within_radius(const std::vector<Star>& stars, Vec2 point, float radius_sq,
                         std::vector<std::pair<uint32_t, float>>& out);
void unit_ids_of(const std::vector<Unit>& units, std::span<const uint32_t> own, std::span<const size_t> picked,
                 std::vector<EntityId>& out);

// The seat's visibility byte under a point; points outside the world read the
// nearest edge cell.
uint8_t grid_value_at(std::span<const uint8_t> grid, const Game& game, float x, float y);

// Per building, the number of the packed units within the radius of it.
void count_units_near_each(const std::vector<Building>& buildings, std::span<const uint32_t> refs,
                           const PackedUnits& units, float radius_sq, std::vector<uint32_t>& out);
// Number of the packed units within the radius of a point.
size_t count_units_near(const PackedUnits& units, Vec2 point, float radius_sq);
bool any_unit_near(const PackedUnits& units, Vec2 point, float radius_sq);

// Appends (index, squared distance to b) of each free own unit within the
// radius of a.
void free_units_near(const std::vector<Unit>& units, std::span<const uint32_t> own, std::span<const uint8_t> assigned,
                     Vec2 a, float radius_sq, Vec2 b, std::vector<AiCandidate>& out);
// The n free own units nearest to the point (fewer when fewer are free),
// nearest first, own-unit order among equals; each is flagged in `assigned`.
void take_nearest_free_units(const std::vector<Unit>& units, std::span<const uint32_t> own,
                             std::span<uint8_t> assigned, Vec2 point, size_t n, std::vector<AiCandidate>& scratch,
                             std::vector<size_t>& out);
// As above, with units of another type counted 250000 (500 squared) farther.
void take_nearest_free_units_preferring(const std::vector<Unit>& units, std::span<const uint32_t> own,
                                        std::span<uint8_t> assigned, Vec2 point, size_t n, UnitType preferred,
                                        std::vector<AiCandidate>& scratch, std::vector<size_t>& out);
// The point 60 from `position`, straight away from the nearest non-Circle
// unit within 35; none when there is no such unit.
std::optional<Vec2> kite_point(Vec2 position, const PackedUnits& units);
// Nodes that lack garrison units, with their priority, in entry order.
void node_garrison_candidates(const std::vector<ResourceNode>& nodes, std::span<const AiNodeEntry> entries,
                              std::span<const int32_t> wanted, std::span<const int32_t> present, uint8_t seat,
                              std::vector<GarrisonCandidate>& out);

// Stable sort by key, ascending; a NaN key is an engine fault.
void sort_candidates(std::vector<AiCandidate>& candidates);

}  // namespace quillmar

// ---- Internals of the decision pass, shared by its source files -----------
namespace quillmar {

// What one decision computes once and every step reads.
struct AiPass {
    Game& game;
    const std::vector<Unit>& units;  // the Game's unit list
    uint8_t seat;
    AiState& state;
    AiWork& w;
    std::vector<PlayerCommand>& out;
    Vec2 home;
    int32_t resources = 0;
    size_t unit_cap = 0;
    BuildingKind primary = BuildingKind::Triables;
    BuildingKind secondary = BuildingKind::Circhery;
    bool two_producers = false;
    bool outnumbered = false;
    size_t defence_quota = 0;
    std::array<uint64_t, kUnitTypeCount> seen_by_type{};  // visibility bytes under enemy units, by type

    void emit(Command c) { out.push_back(PlayerCommand{seat, std::move(c)}); }
    const Unit& own(size_t k) const { return units[w.own_units[k]]; }
    size_t free_count() const;
    // Whether any enemy unit (seen or not) is within 120 of the point.
    bool enemy_in_danger_range(Vec2 point) const;
    // Own-unit index of the unit with this id, if the seat still has it.
    std::optional<size_t> own_index_of(EntityId id) const;
    void take_nearest(Vec2 point, size_t n);
    void take_nearest_preferring(Vec2 point, size_t n, UnitType preferred);
    void take_nearest_preferring(Vec2 point, size_t n, UnitType preferred, std::span<uint8_t> mask);
};

// The unit steps, in their order within a decision.
void ai_retreat_and_engaged(AiPass& p);
void ai_group_upkeep(AiPass& p);
Vec2 ai_attack_point(AiPass& p);
void ai_order_groups(AiPass& p);
void ai_home_defence(AiPass& p);
void ai_scouting(AiPass& p);
void ai_item_pickups(AiPass& p);
void ai_resource_nodes(AiPass& p);
void ai_star_hunts(AiPass& p);
void ai_new_attack_group(AiPass& p, Vec2 attack_point);
void ai_raid(AiPass& p);
void ai_final_rally(AiPass& p);

// The point 105 from the target on the line toward home.
Vec2 ai_stand_off_point(Vec2 target, Vec2 home);

}  // namespace quillmar
